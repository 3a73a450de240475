#pragma once
// The demo user signed in through the activated panel's own form, the credential stored as
// the panel handed it out (raw on V2Board, "Bearer ..." on XBoard).
#include "panel/panel_state.h"
#include "services/request.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace test_support {

inline void signInDemo() {
    const QString login = QStringLiteral("passport/auth/login");
    const nlohmann::ordered_json body{{"email", testbed::kDemoEmail}, {"password", testbed::kDemoPassword}};
    const auto data = request::extractData(test_support::waitFor(request::apiClient()->post(login, body)));
    ASSERT_TRUE(data && data->contains("auth_data"));
    test_support::waitFor(request::saveAuthToken(QString::fromStdString((*data)["auth_data"].get<std::string>())));
}

}  // namespace test_support
