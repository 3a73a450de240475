#pragma once
// The client's door to its native layer (method channel "mireth/singbox"): starting and
// stopping the core, whether a TUN core may start without the privileged service
// ("tunAvailable"), installing its executable, the installed-application list and the
// launch-at-login entry. Values are those of the standard method codec (maps, lists, texts,
// booleans, integers, byte arrays), carried as QVariant.
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <stdexcept>

namespace native_channel {

inline constexpr char kChannelName[] = "mireth/singbox";

// The codes of the start failures the engine tells apart. The message beside a code is worded
// by the system, in its language, so it is shown and logged but never read for its meaning.
// The program named by "binaryPath" is not there.
inline constexpr char kProgramMissing[] = "PROGRAM_MISSING";
// The system would not run it (no permission, not a program of this machine, ...).
inline constexpr char kStartRefused[] = "START_REFUSED";
// It ran and ended before "start" answered; the details hold its exit code.
inline constexpr char kEarlyExit[] = "EARLY_EXIT";
// The user declined the elevation the start needed.
inline constexpr char kAuthCancelled[] = "AUTH_CANCELLED";

// An error the native side answered with: a code, an optional message, optional details.
class PlatformError : public std::runtime_error {
public:
    PlatformError(QString code, QString message = {}, QVariant details = {});
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    const QVariant& details() const { return m_details; }

private:
    QString m_code;
    QString m_message;
    QVariant m_details;
};

// The platform has no implementation of the method.
class NotImplementedError : public std::runtime_error {
public:
    explicit NotImplementedError(QString method);
    const QString& method() const { return m_method; }

private:
    QString m_method;
};

class NativeChannel {
public:
    virtual ~NativeChannel() = default;
    // Answered on the client's event loop; an absent answer is an invalid QVariant.
    virtual QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments = {}) = 0;

    // Told on the client's event loop when a core that "start" started ends without a
    // "stop" asking for it, with the core's exit code. A channel that cannot watch its core
    // never tells.
    using CoreExitHandler = std::function<void(int exitCode)>;
    void setCoreExitHandler(CoreExitHandler handler) { m_onCoreExit = std::move(handler); }

protected:
    void reportCoreExit(int exitCode) const {
        if (m_onCoreExit) m_onCoreExit(exitCode);
    }

private:
    CoreExitHandler m_onCoreExit;
};

// The channel in use: the platform's own unless a test installed another.
NativeChannel& channel();
// Installs a channel (tests install fakes); nullptr goes back to the platform's own.
void setChannel(std::shared_ptr<NativeChannel> replacement);
// The platform's implementation (platform/linux and platform/windows/qt).
std::shared_ptr<NativeChannel> createPlatformChannel();

}  // namespace native_channel
