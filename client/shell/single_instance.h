#pragma once
// One client per user and data folder. The first start holds the place for its whole life;
// a later start hands its command line to it and ends, and the holder shows its window. Two
// clients on one folder would fight over its core, its ports and its cache file: each takes
// the other's core for a stray and ends it.
#include "platform/instance_lock.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace single_instance {

enum class Claim {
    held,        // this start is the client
    handedOver,  // another client runs and took the command line
    unanswered,  // another client runs and did not take it
    unusable,    // the data folder cannot be written: the client could keep nothing there
};

class Guard {
public:
    // Claims the place for the data folder; the holder then hears of later starts.
    Claim claim(const QString& dataFolder, const QStringList& arguments);
    // Why the last claim refused the start (unanswered, unusable), translated for the user;
    // empty otherwise.
    QString refusal() const { return m_refusal; }
    // A later start's command line, on the main thread.
    std::function<void(QStringList)> onLaterStart;

private:
    // Gone with the guard: news that arrives after it is dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<instance_lock::InstanceLock> m_lock;
    QString m_refusal;
};

// Tells the user why the start is refused: on the error stream, and in a dialog where a
// window can be shown. Returns once the dialog is closed.
void tellRefusal(const QString& reason);

// The name of the place for a data folder: the same for every spelling of the one folder.
std::string keyFor(const QString& dataFolder);

}  // namespace single_instance
