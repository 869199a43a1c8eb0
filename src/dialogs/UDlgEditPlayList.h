#pragma once
// The play list editor: shows every entry of the play list in one multi-select
// list, removes the selected entries on request and hands the shortened list
// back when the user confirms with OK.
//
// The working list holds the play list's own byte strings; the list shows each
// decoded for display only (DecodeName: each name as UTF-8, or as Windows-1252
// when it is not valid UTF-8), so a path that is not valid UTF-8 comes back
// exactly as it went in. The list is a view over a model with rows of one
// height, so a play list of 65,535 entries opens, loses a block of selected
// entries and closes at once: a removal compacts the working list in one pass
// and rebuilds the model once.
#include <QDialog>

#include <string>
#include <vector>

class QAction;
class QLabel;
class QListView;
class QPushButton;
class TPlayListModel;

class TDlgEditPlayList : public QDialog {
    Q_OBJECT
public:
    // The dialog with an empty working list, 507 x 320, captioned "Edit".
    // Create it for one showing; ShowEditPlayList does exactly that.
    explicit TDlgEditPlayList(QWidget* parent = nullptr);
    ~TDlgEditPlayList() override;

    // The working list, in its order.
    const std::vector<std::string>& WorkingList() const;
    // Replaces the working list by a copy of entries; nothing is selected.
    void SetWorkingList(const std::vector<std::string>& entries);
    // Hands the working list over, leaving it empty.
    std::vector<std::string> TakeWorkingList();

    // Enables ActRemove exactly when at least one entry is selected and at
    // least one is not, so the list can never lose every entry, and shows the
    // entry count in txtJmlFile ("%d file(s)"). Runs whenever the dialog falls
    // idle, and at once after every change of the selection and every removal.
    void ActRemoveUpdate();
    // Removes every selected entry from the working list, keeping the order of
    // the rest. Afterwards nothing is selected and the focus stays where it
    // was, so ActRemove turns disabled until the user selects again. With every
    // entry selected it removes nothing.
    void ActRemoveExecute();

    QLabel* Label1 = nullptr;
    QLabel* txtJmlFile = nullptr;
    QListView* ListBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    // The dialog's own commands; it holds ActRemove.
    QObject* ActionList1 = nullptr;
    QAction* ActRemove = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The number of selected entries.
    int SelectedCount() const;
    // One flag per entry of the working list, set for the selected ones.
    std::vector<char> SelectedFlags() const;

    TPlayListModel* m_model = nullptr;
};

// Shows the play list editor modally with a copy of playList as its working
// list. Returns true when the user closed it with OK: playList then holds the
// working list's entries, in order. Returns false otherwise (Cancel, Esc, the
// title-bar button), and playList is unchanged. The dialog is created for this
// one showing and destroyed before the call returns, also when an error leaves
// it; playList changes only after the dialog closed with OK.
bool ShowEditPlayList(std::vector<std::string>& playList, QWidget* parent = nullptr);
