#pragma once
// The Find box: one line to type in and, below it, the albums and songs whose
// names hold every word typed (TFindIndex), updated at every keystroke. Albums
// come first, then songs shown as "album / song", each group in play-list order,
// at most TFindIndex::ShownLimit of each, followed by a line that counts the rest.
//
// Up and Down (and Page Up, Page Down) move through the matches while the typing
// line keeps the focus; Enter or a double click chooses the current match and
// closes the box, Shift+Enter does the same and asks for the song to play; Escape
// closes it with no choice. The first match is current after every keystroke.
// The box keeps nothing between showings: it is created for one, as ShowFind does.
#include <QDialog>

#include <cstddef>
#include <vector>

class QLineEdit;
class QListView;
class TFindIndex;
class TFindMatchModel;

// What the user chose: an album (Song -1), or an album and one of its songs; and
// whether Shift+Enter asked for it to play.
struct TFindChoice {
    int Album = -1;
    int Song = -1;
    bool Play = false;
};

class TDlgFind : public QDialog {
    Q_OBJECT
public:
    // The box over the index's names, captioned "Find", with an empty line. The
    // index must outlive the box.
    explicit TDlgFind(const TFindIndex& index, QWidget* parent = nullptr);
    ~TDlgFind() override;

    // Runs the query that the line holds and shows its matches, the first current.
    void FindUpdate();
    // Moves the current match by step rows (negative: up), over the lines that
    // count the rest, stopping at the first and the last match.
    void MoveCurrent(int step);
    // Chooses the current match and accepts the box; play says whether the song
    // is to play. Without a current match nothing happens and the box stays open.
    void Choose(bool play);
    // The choice Choose made; an empty one (Album -1) until then.
    const TFindChoice& Choice() const { return m_choice; }
    // The row of the current match; -1 for none.
    int CurrentRow() const;

    QLineEdit* edFind = nullptr;
    QListView* ListMatches = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void SetCurrentRow(int row);

    const TFindIndex& m_index;
    TFindMatchModel* m_model = nullptr;
    TFindChoice m_choice;
};

// Shows the Find box modally over parent. True when the user chose a match:
// choice then says which. False when the box was closed otherwise (Escape, the
// title-bar button, the end of the program). The box is created for this one
// showing and destroyed before the call returns.
bool ShowFind(const TFindIndex& index, TFindChoice& choice, QWidget* parent = nullptr);
