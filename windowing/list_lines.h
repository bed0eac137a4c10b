// A list box's lines as a reader meets them: the list shows no scroll bar across, so a line longer
// than the list is cut at its edge; such a line shows its whole text as a tooltip, and a line whose
// text changes is announced to screen readers.
#pragma once

class QListWidget;
class QStyle;
class QWidget;

// From now on, hovering over a cut line shows its whole text; a line that fits shows none.
void ShowCutLinesWhole(QListWidget* list);

// Where the style puts a line's text: this far inside each side of its line.
int LineTextMargin(const QStyle* style, const QWidget* list);

// Tells screen readers that the line's name changed (its state, for the main list).
void AnnounceLineChange(QListWidget* list, int row);
