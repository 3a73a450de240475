#pragma once
// What the view tests look for in the real window: the first visible item with an object
// name, the first item a test matches, and a page's state object (a plain child of some item
// of the visual tree).
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <functional>

namespace view_items {

// The first visible item below `root` that `match` accepts; items under an invisible one are
// not looked at.
inline QQuickItem* find(QQuickItem* root, const std::function<bool(QQuickItem*)>& match) {
    QQuickItem* found = nullptr;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
        if (found || !i->isVisible()) return;
        if (match(i)) found = i;
        for (QQuickItem* c : i->childItems()) walk(c);
    };
    if (root) walk(root);
    return found;
}

inline QQuickItem* named(QQuickItem* root, const QString& name) {
    return find(root, [&](QQuickItem* i) { return i->objectName() == name; });
}

// The first state of that type any item of the tree (shown or not) holds.
template <typename State>
State* state(QQuickItem* root) {
    State* found = nullptr;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
        if (!found) found = i->findChild<State*>(QString(), Qt::FindDirectChildrenOnly);
        for (QQuickItem* c : i->childItems()) walk(c);
    };
    if (root) walk(root);
    return found;
}

inline QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

}  // namespace view_items
