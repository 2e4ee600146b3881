#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace velmar {

// A button picture from a strip of two equal images side by side, the first
// for the normal state and the second for the greyed one. The colour of the
// strip's bottom-left pixel is transparent.
QIcon StripIcon(const QString& resource);

// The 32 x 32 picture of both Image2 controls.
QPixmap Image2Picture();

// The application icon ("MAINICON"), with larger sizes for the desktop.
QIcon ApplicationIcon();

// Resource paths of the button strips.
inline constexpr char ConguListPicture[] = ":/velmar/ConguList.png";
inline constexpr char BitBtn2Picture[] = ":/velmar/BitBtn2.png";
inline constexpr char BnLowRemPicture[] = ":/velmar/BnLowRem.png";

}  // namespace velmar
