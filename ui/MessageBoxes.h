#pragma once

#include <QString>

namespace velmar {

// The modal information box of the runs: caption "Information", the
// information icon, the text and one "OK" button, centred on the screen.
void ShowInformationBox(const QString& message);

// The modal error box: the application title as caption, the error icon,
// the text as given and one "OK" button.
void ShowErrorBox(const QString& message);

}  // namespace velmar
