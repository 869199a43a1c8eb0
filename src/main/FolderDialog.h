#pragma once
// Load's folder dialog: Qt's folder dialog that also takes a folder whose name is
// not valid UTF-8. Qt's own check of the choice looks the answer up by its text,
// which names no folder for such a name, and refuses it ("Directory not found");
// this dialog looks the choice up by the folder's real bytes instead.
#include <QFileDialog>

#include <string>

class TFolderDialog : public QFileDialog {
    Q_OBJECT
public:
    // A dialog over parent (and centred on it), for folders only, starting in the
    // folder kept as bytes in start, or its nearest parent that can be shown.
    TFolderDialog(QWidget* parent, const QString& caption, const std::string& start);

    // The chosen folder's bytes, once the dialog was accepted; no trailing
    // delimiter, except for the root.
    std::string ChosenFolder() const;

    void accept() override;

private:
    std::string m_chosen;
};
