#include "FolderDialog.h"

#include "ChosenFolder.h"

#include <QFile>
#include <sys/stat.h>

namespace {

bool isFolder(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

TFolderDialog::TFolderDialog(QWidget* parent, const QString& caption, const std::string& start)
    : QFileDialog(parent, caption, DialogStartFolder(start))
{
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, true);
    if (parent) {
        // Over the player's window, as every dialog of the program opens.
        adjustSize();
        move(parent->window()->frameGeometry().center() - rect().center());
    }
}

std::string TFolderDialog::ChosenFolder() const
{
    return m_chosen.empty() ? ChosenFolderBytes(selectedFiles().value(0)) : m_chosen;
}

void TFolderDialog::accept()
{
    // A folder whose text names nothing but whose bytes are found: taken as it is.
    const QString answer = selectedFiles().value(0);
    if (!answer.isEmpty()) {
        const std::string bytes = ChosenFolderBytes(answer);
        if (QFile::encodeName(answer).toStdString() != bytes && isFolder(bytes)) {
            m_chosen = bytes;
            QDialog::accept();
            return;
        }
    }
    QFileDialog::accept();
}
