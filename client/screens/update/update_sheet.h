#pragma once
// What the update sheet shows and does; its QML view binds to these properties.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

struct UpdateOffer;

class UpdateSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for the update checker's offer")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString goUpdateText READ goUpdateText CONSTANT)
    Q_PROPERTY(QString laterText READ laterText CONSTANT)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(QString targetVersion READ targetVersion CONSTANT)
    Q_PROPERTY(QString downloadUrl READ downloadUrl CONSTANT)
    Q_PROPERTY(bool open READ isOpen NOTIFY closed)

public:
    UpdateSheetState(QString currentVersion, QString targetVersion, QString downloadUrl, QObject* parent = nullptr);

    // Opens the sheet for an offer on the screen of `context`, which owns the state; the
    // update checker hands its offers here (UpdateChecker::setSheetPresenter).
    static void present(QObject* context, const UpdateOffer& offer);

    QString title() const;
    QString versionLine() const;
    QString goUpdateText() const;
    QString laterText() const;
    QString currentVersion() const { return m_current; }
    QString targetVersion() const { return m_target; }
    QString downloadUrl() const { return m_url; }
    bool isOpen() const { return m_open; }

    // Closes the sheet, then hands the download URL to the browser (http and https only).
    Q_INVOKABLE void goUpdate();
    // "Later", a drag down or a tap outside: only closes.
    Q_INVOKABLE void dismiss();

signals:
    void closed();

private:
    void close();

    QString m_current;
    QString m_target;
    QString m_url;
    bool m_open = true;
};
