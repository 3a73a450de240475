#include "shell/view_tie.h"

#include <QPointer>
#include <QTimer>

namespace view_tie {

namespace {

// Lives as a child of the item: the view that shows it and whether it was released.
class Tie : public QObject {
public:
    explicit Tie(QObject* item) : QObject(item) { setObjectName(QStringLiteral("view_tie")); }
    QPointer<QObject> view;
    bool released = false;
};

// Tie has no meta-object of its own (findChild needs one), so it is told apart by its type.
Tie* tieOf(QObject* item) {
    for (QObject* child : item->children())
        if (auto* t = dynamic_cast<Tie*>(child)) return t;
    return nullptr;
}

}  // namespace

void tie(QObject* item, QObject* view) {
    if (!item || !view) return;
    Tie* t = tieOf(item);
    if (!t) t = new Tie(item);
    if (t->view) QObject::disconnect(t->view, nullptr, t, nullptr);
    t->view = view;
    QObject::connect(view, &QObject::destroyed, t, [t, item] {
        if (t->released) item->deleteLater();
    });
}

void release(QObject* item) {
    if (!item) return;
    Tie* t = tieOf(item);
    if (!t || !t->view) {
        item->deleteLater();
        return;
    }
    t->released = true;
}

void releaseAfter(QObject* item, int graceMs) {
    if (!item) return;
    QTimer::singleShot(graceMs, item, [item] { release(item); });
}

}  // namespace view_tie
