// The selector group of the running core: polling after every start, the user's choice of a
// member, latencies, the members groups use.
#include "connection/connection.h"
#include "models/json_text.h"

#include "connection/connection_engine.h"
#include "connection/probes.h"
#include "models/outbound_tags.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/off_loop.h"
#include "services/preferences.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include <nlohmann/json.hpp>

using connection_flow::detach;
using namespace std::chrono_literals;

namespace {

using json = nlohmann::ordered_json;

const app_logger::LogArea kSelectorLog("SelectorInfo");
const app_logger::LogArea kNodeSelectLog("NodeSelect");

// A string_view need not end in a zero byte, so the length is passed along with the pointer.
QString fromTag(std::string_view tag) { return QString::fromUtf8(tag.data(), qsizetype(tag.size())); }

const QString kSelectedNodeKey = QStringLiteral("selected_node");

// A value of the core's reply as the text it stands for (strings without their quotes).
QString asText(const json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    // Without this case a JSON null would become the text "null" and look like a member's name. A
    // reply with "now": null therefore reads as an empty current member.
    if (value.is_null()) return QString();
    return QString::fromStdString(json_text::dump(value));
}

QString failureText(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

// Both fields start empty and stay so when the reply lacks "all" or "now". Such a reply still
// counts as a successful read, not as a failed attempt.
struct SelectorMembers {
    QStringList members;
    QString current;
};

// The selector lists every node of the subscription: thousands of names, too many to turn into
// the member list on the event loop.
QCoro::Task<SelectorMembers> readMembersOffLoop(json info) {
    // This is a plain function that returns the task, not a coroutine. The reply is moved into the
    // closure, so the work owns the JSON it walks and shares nothing with the event loop.
    return off_loop::run(Connection::kSelectorReadWork, [info = std::move(info)] {
        SelectorMembers read;
        const auto all = info.find("all");
        if (all != info.end() && all->is_array()) {
            read.members.reserve(qsizetype(all->size()));
            for (const auto& entry : *all) read.members << asText(entry);
        }
        const auto now = info.find("now");
        if (now != info.end()) read.current = asText(*now);
        return read;
    });
}

}  // namespace

// Asks each group which member it uses and returns only the groups with a usable answer. For
// groups A, B, C answering "x", nothing and an empty string, the result is just A → "x", so a
// caller can't tell an unanswered group from one with no member.
QCoro::Task<QHash<QString, QString>> connection_probes::readGroupsInUse(
    std::shared_ptr<connection_engine::Engine> services, QStringList groups) {
    std::vector<std::optional<QString>> nows(static_cast<size_t>(groups.size()));
    const int count = int(groups.size());
    const int limit = kMaxInFlight;
    const Probe<std::optional<QString>> probe = [groups, services](int i) { return services->groupNow(groups[i]); };
    // Results are stored by index, so the order in which probes finish doesn't matter. Capturing
    // nows by reference works because this frame stays suspended, with the vector alive, until
    // forEachBounded is done.
    const OnResult<std::optional<QString>> onResult = [&nows](int i, std::optional<QString> now) {
        nows[size_t(i)] = std::move(now);
        return true;
    };
    co_await forEachBounded<std::optional<QString>>(count, limit, probe, onResult);
    QHash<QString, QString> inUse;
    for (int i = 0; i < count; ++i)
        if (nows[size_t(i)] && !nows[size_t(i)]->isEmpty()) inUse.insert(groups[i], *nows[size_t(i)]);
    co_return inUse;
}

// Gives -1 both for a member that was never measured and for one whose measurement found no delay;
// callers that need the difference must look in the map. The first star reads the iterator, the
// second the optional.
int Connection::latencyOf(const QString& member) const {
    const auto it = m_selection.latencies.constFind(member);
    return it != m_selection.latencies.constEnd() && it->has_value() ? **it : -1;
}

// Replaces the whole map: members missing from the argument lose their earlier latency.
void Connection::setLatencies(const QHash<QString, std::optional<int>>& latencies) {
    m_selection.latencies = latencies;
    notify(Area::latencies);
}

// Unlike fetchGroupNows, which replaces the map, this keeps the groups that the argument doesn't
// name.
void Connection::mergeGroupNows(const QHash<QString, QString>& groupNows) {
    for (auto it = groupNows.constBegin(); it != groupNows.constEnd(); ++it)
        m_selection.groupNows.insert(it.key(), it.value());
    notify(Area::selection);
}

// The comparison is exact and case-sensitive. A group is the auto-select tag or a tag in the
// region table; other names count as plain nodes.
bool Connection::isGroupTag(const QString& member) {
    const std::string tag = member.toStdString();
    if (tag == AutoSelectTag) return true;
    for (const auto& group : RegionGroupTable)
        if (tag == group.tag) return true;
    return false;
}

// Polls until the core lists its selector's members, restores the saved choice if it can,
// publishes the selection and then starts the latency and group reads. Raising the epoch retires
// an earlier polling, which notices at its next alive() check. There is a 3 s wait, then up to 15
// attempts 2 s apart, so giving up takes at least 3 + 14 × 2 = 31 s plus the time of the calls.
QCoro::Task<void> Connection::fetchSelectorInfo() {
    QPointer<Connection> self(this);
    const int epoch = ++m_selectorEpoch;
    kSelectorLog.debug(QStringLiteral("start polling epoch=%1, mobile=false").arg(epoch));
    // The node card waits for the selector only while this polling runs: it ends with the
    // loop, whichever way the loop leaves; a newer polling carries its own mark.
    struct PollingMark {
        // A QPointer, because the coroutine frame, and this mark with it, can outlive the
        // Connection.
        QPointer<Connection> state;
        int epoch;
        // Zero stands for no polling. If polling 4 was overtaken by 5, pollingEpoch already holds
        // 5 when the frame of 4 ends, and the comparison leaves it alone.
        ~PollingMark() {
            if (state && state->m_selection.pollingEpoch == epoch) {
                state->m_selection.pollingEpoch = 0;
                state->notify(Area::selection);
            }
        }
    } mark{self, epoch};
    m_selection.pollingEpoch = epoch;
    m_selection.selectorFailed = false;
    notify(Area::selection);
    const int session = m_session;
    // To be asked after each co_await and before members are touched: during a suspension the
    // object may be destroyed, the session ended, the core disconnected or a newer polling begun.
    // The self test must stay first, as the others go through it.
    const auto alive = [self, epoch, session] {
        return self && !self->sessionEnded(session) && self->connected() && self->m_selectorEpoch == epoch;
    };
    const QString selectorTag = fromTag(SelectorTag);
    const QString autoTag = fromTag(AutoSelectTag);

    co_await app_clock::sleep(3s);
    if (!alive()) co_return;

    for (int attempt = 0; attempt < 15; ++attempt) {
        if (!alive()) co_return;
        if (attempt > 0) {
            co_await app_clock::sleep(2s);
            if (!alive()) co_return;
        }
        // The shared pointer keeps the engine alive through the awaits of this attempt. It is
        // fetched anew each time round, so the next attempt uses whatever services() returns then.
        const std::shared_ptr<connection_engine::Engine> hold = services();
        connection_engine::Engine& engine = *hold;
        try {
            // Attempts 0 to 2 don't ask whether the core runs, so a core slow to come up is simply
            // retried. The question is first put at attempt 3, at least 3 + 3 × 2 = 9 s after
            // polling began.
            if (attempt >= 3) {
                bool running = true;
                try {
                    running = co_await engine.isRunning();
                } catch (const std::exception&) {
                    running = true;  // an unanswered question is no proof of a dead core
                }
                // A newer start owns the state now; its core is not the one asked about.
                if (!alive()) co_return;
                if (!running) {
                    kSelectorLog.debug(QStringLiteral("core stopped, abort polling"));
                    co_await followCoreGone();
                    co_return;
                }
            }

            const QString group = selectorTag;
            std::optional<json> info = co_await engine.fetchGroupInfo(group);
            if (!alive()) co_return;
            if (!info) {
                kSelectorLog.debug(QStringLiteral("attempt %1: group info is null").arg(attempt));
                // The pause before the next try sits at the top of the loop, so a null reply and
                // an exception both wait the same 2 s.
                continue;
            }
            SelectorMembers read = co_await readMembersOffLoop(std::move(*info));
            if (!alive()) co_return;
            const QStringList members = std::move(read.members);
            const QString current = std::move(read.current);
            // Thousands of names say nothing to a reader: how many there are and which one
            // the core uses do.
            kSelectorLog.debug(
                QStringLiteral("attempt %1: now=\"%2\", members=%3").arg(attempt).arg(current).arg(members.size()));
            // Holds what will be shown. It starts as the core's own member and changes only after
            // a switch has gone through and the latency test has been answered.
            QString selection = current;

            // Restoring has its own try so that a failure here doesn't cost an attempt: the member
            // list has been read and is still published below.
            try {
                const std::optional<QString> saved = Preferences::instance().getString(kSelectedNodeKey);
                // A saved name is sent only if it differs from the core's member and is still
                // listed. If "A" is saved but the subscription no longer has it, the core isn't
                // asked to switch and the preference stays, ready for when "A" is listed again.
                if (saved && *saved != current && members.contains(*saved)) {
                    const QString wanted = *saved;
                    co_await engine.switchNode(wanted);
                    if (!alive()) co_return;
                    const auto limit = std::chrono::milliseconds(3s);
                    const std::optional<int> delay = co_await engine.measureLatency(wanted, limit);
                    if (!alive()) co_return;
                    // The core has already been switched to the saved node at this point, so with
                    // no delay measured within the 3 s limit it must be actively moved to the
                    // automatic group.
                    if (!delay) {
                        kSelectorLog.debug(
                            QStringLiteral("saved node \"%1\" unreachable, fallback to auto").arg(wanted));
                        const QString fallback = autoTag;
                        co_await engine.switchNode(fallback);
                        if (!alive()) co_return;
                        selection = autoTag;
                        // Forgotten only after the fallback switch succeeded; if that throws, the
                        // saved name survives for the next start. Once removed, later starts no
                        // longer try the unreachable node.
                        Preferences::instance().remove(kSelectedNodeKey);
                    } else {
                        selection = wanted;
                        kSelectorLog.debug(QStringLiteral("restored saved node: %1 (%2ms)").arg(wanted).arg(*delay));
                    }
                }
            } catch (const std::exception&) {
                // The core keeps whatever it had; the selection shows what is known.
            }

            // An exception in the restore jumps over the alive() checks that follow its awaits, so
            // the object's existence is tested again before its members are written.
            if (!self) co_return;
            m_selection.selectedNode = selection;
            // Must be set before fetchGroupNows starts, since that reads the groups from here. The
            // latency pass gets the list as an argument. Both run detached, so polling ends now
            // and its mark is cleared without waiting for them.
            m_selection.members = members;
            notify(Area::selection);
            detach(fetchCachedLatencies(members, epoch), "latencies");
            detach(fetchGroupNows(epoch), "group members");
            co_return;
        } catch (const std::exception& e) {
            kSelectorLog.debug(QStringLiteral("attempt %1 failed: %2").arg(attempt).arg(failureText(e)));
        }
    }
    kSelectorLog.warning(QStringLiteral("max retries reached (15), abort polling"));
    // The card says the members could not be read and offers to poll again.
    m_selection.selectorFailed = true;
    notify(Area::selection);
}

// Prefers the delays the core already has: two rounds, each after a 3 s wait, read its cache. Only
// when both rounds find nothing at all are the members measured one by one, with results shown as
// they arrive.
QCoro::Task<void> Connection::fetchCachedLatencies(QStringList members, int epoch) {
    QPointer<Connection> self(this);
    if (members.isEmpty() || !connected()) co_return;
    // Counted apart from the epoch, because the loading flag belongs to the latest pass. If pass 2
    // starts while pass 1 is asleep, pass 1 may finish but must not clear the flag pass 2 has set.
    const int pass = ++m_latencyPass;
    m_selection.latencyLoading = true;
    notify(Area::latencies);
    const auto alive = [self, epoch] { return self && self->connected() && self->m_selectorEpoch == epoch; };
    // A pass that stops early still ends its loading state, unless a newer pass has taken it.
    const auto endEarly = [self, pass] {
        if (self && self->m_latencyPass == pass && self->m_selection.latencyLoading) {
            self->m_selection.latencyLoading = false;
            self->notify(Area::latencies);
        }
    };
    const int count = int(members.size());

    for (int round = 0; round < 2; ++round) {
        co_await app_clock::sleep(3s);
        if (!alive()) {
            endEarly();
            co_return;
        }
        std::vector<std::optional<int>> cached(static_cast<size_t>(count));
        const int probeCount = count;
        const int probeLimit = connection_probes::kMaxInFlight;
        // Members and the engine's shared pointer are captured by value, so a probe still in
        // flight doesn't depend on what services() returns later.
        const connection_probes::Probe<std::optional<int>> probe = [members, services = services()](int i) {
            return services->cachedLatency(members[i]);
        };
        const connection_probes::OnResult<std::optional<int>> onResult = [&cached](int i, std::optional<int> delay) {
            cached[size_t(i)] = delay;
            return true;
        };
        co_await connection_probes::forEachBounded<std::optional<int>>(probeCount, probeLimit, probe, onResult);
        if (!alive()) {
            endEarly();
            co_return;
        }
        // One cached value is enough to accept the round. With members a and b and only a cached
        // at 80, the map holds a → 80 and b → empty, so latencyOf(b) gives -1 and b isn't measured
        // here.
        if (std::any_of(cached.begin(), cached.end(), [](const auto& d) { return d.has_value(); })) {
            QHash<QString, std::optional<int>> latencies;
            for (int i = 0; i < count; ++i) latencies.insert(members[i], cached[size_t(i)]);
            m_selection.latencies = latencies;
            if (m_latencyPass == pass) m_selection.latencyLoading = false;
            notify(Area::latencies);
            co_return;
        }
    }

    if (!alive()) {
        endEarly();
        co_return;
    }
    const int probeCount = count;
    const int probeLimit = connection_probes::kMaxInFlight;
    const connection_probes::Probe<std::optional<int>> probe = [members, services = services()](int i) {
        return services->measureLatency(members[i], std::chrono::milliseconds(5s));
    };
    // Each result is merged into the current map and announced at once, so the list fills
    // gradually. A member without an answer is stored as empty, replacing an older delay.
    const connection_probes::OnResult<std::optional<int>> onResult = [self, alive, members](int i,
                                                                                            std::optional<int> delay) {
        // Checked before self is used, as the connection may have changed while the probe ran;
        // false tells the runner that further results are unwanted.
        if (!alive()) return false;
        QHash<QString, std::optional<int>> latencies = self->m_selection.latencies;
        latencies.insert(members[i], delay);
        self->m_selection.latencies = latencies;
        self->notify(Area::latencies);
        return true;
    };
    co_await connection_probes::forEachBounded<std::optional<int>>(probeCount, probeLimit, probe, onResult);
    if (!self) co_return;
    // Also reached when the sweep was stopped early, so the loading state ends here too unless a
    // newer pass owns it.
    if (m_latencyPass == pass) m_selection.latencyLoading = false;
    notify(Area::latencies);
}

// Reads the groups from the published members before its await. With no groups listed, answers
// left from an earlier list are cleared, and listeners are told only if there were some.
QCoro::Task<void> Connection::fetchGroupNows(int epoch) {
    QPointer<Connection> self(this);
    QStringList groups;
    for (const QString& member : m_selection.members)
        if (isGroupTag(member)) groups << member;
    if (groups.isEmpty()) {
        if (!m_selection.groupNows.isEmpty()) {
            m_selection.groupNows.clear();
            notify(Area::selection);
        }
        co_return;
    }
    const QStringList asked = groups;
    const QHash<QString, QString> groupNows = co_await connection_probes::readGroupsInUse(services(), asked);
    // The answers belong to the polling that asked; after a disconnect or a newer epoch they are
    // dropped. Otherwise they replace the whole map, so a group that gave no answer loses its old
    // entry.
    if (!self || !connected() || m_selectorEpoch != epoch) co_return;
    m_selection.groupNows = groupNows;
    notify(Area::selection);
}

// While connected, the core must accept the member before it is shown and saved. While
// disconnected it is only saved, and fetchSelectorInfo applies it after the next start if it is
// still listed.
QCoro::Task<void> Connection::onNodeSelected(QString member) {
    // After a sign-out nothing of the account is chosen (a menu still open offers it).
    if (!m_opened) co_return;
    QPointer<Connection> self(this);
    const int session = m_session;
    kNodeSelectLog.debug(QStringLiteral("selected=\"%1\", coreRunning=%2")
                             .arg(member, connected() ? QStringLiteral("true") : QStringLiteral("false")));
    if (connected()) {
        // The failure is kept and handled after the try, so that both outcomes first pass the
        // check for a destroyed object or an ended session; no message appears for an account
        // already signed out.
        std::optional<QString> failure;
        try {
            const QString target = member;
            co_await services()->switchNode(target);
        } catch (const std::exception& e) {
            failure = failureText(e);
        }
        if (!self || sessionEnded(session)) co_return;
        if (failure) {
            // The core still uses the member it had: so do the card, the tray and the next start.
            kNodeSelectLog.warning(QStringLiteral("switchNode failed: ") + *failure);
            AppToast::warning(this, i18n::tr(QStringLiteral("home.switch_node_failed")));
            co_return;
        }
        kNodeSelectLog.debug(QStringLiteral("switchNode succeeded"));
    }
    m_selection.selectedNode = member;
    Preferences::instance().setString(kSelectedNodeKey, member);
    notify(Area::selection);
    // A group stands for the member it uses, which is read afresh after the choice. Passing the
    // current epoch makes the answer void if a new polling starts meanwhile.
    if (connected() && isGroupTag(member)) detach(fetchGroupNows(m_selectorEpoch), "group members");
}
