#pragma once
// The update checker's sheet state, named in QML so its view reads it typed.
#include "services/update_sheet.h"

#include <QtQml/qqmlregistration.h>

struct UpdateSheetStateForeign {
    Q_GADGET
    QML_FOREIGN(UpdateSheetState)
    QML_NAMED_ELEMENT(UpdateSheetState)
    QML_UNCREATABLE("Made by the update checker")
};
