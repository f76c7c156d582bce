// What a screen reader says for the window's editable combo boxes.
#pragma once

#include <QString>

class QComboBox;

// On Linux Qt names an editable combo box by its text and leaves the rest to
// label relations, so a screen reader says "48000" of the sample-rate box
// and nothing of what it sets. Gives the editable `box` (and its line edit)
// the accessible name `name`, and an accessible interface that says that
// name, with the box's text as the value; the list and the line edit stay
// its children, and opening the list its action.
void SetNumberBoxName(QComboBox* box, const QString& name);
