/*
 * Holds the process's one native channel, which channel() creates on first use and setChannel()
 * replaces, and builds the texts of the channel's errors.
 */
#include "platform/native_channel.h"

namespace native_channel {

namespace {

std::shared_ptr<NativeChannel>& installed() {
    static std::shared_ptr<NativeChannel> current;
    return current;
}

}  // namespace

PlatformError::PlatformError(QString code, QString message, QVariant details)
    : std::runtime_error((message.isEmpty() ? code : message).toStdString()),
      m_code(std::move(code)),
      m_message(std::move(message)),
      m_details(std::move(details)) {}

NotImplementedError::NotImplementedError(QString method)
    : std::runtime_error(("method not implemented: " + method).toStdString()), m_method(std::move(method)) {}

NativeChannel& channel() {
    if (!installed()) installed() = createPlatformChannel();
    return *installed();
}

void setChannel(std::shared_ptr<NativeChannel> replacement) { installed() = std::move(replacement); }

}  // namespace native_channel
