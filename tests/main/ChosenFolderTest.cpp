// Load with a folder whose name is not valid UTF-8: the folder dialog answers in
// text, and the player finds the folder's real bytes again.
#include "PlayerKit.h"

#include "ChosenFolder.h"
#include "ModalHelper.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>

namespace {

// What the folder dialog shows for a path of bytes.
QString shown(const std::string& bytes)
{
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

TEST(ChosenFolder, TheDialogsAnswerIsMappedBackToTheFoldersBytes)
{
    const TempDir dir;
    const std::string latin = dir.mkdir("Fran\xE7"
                                        "aises"); // Latin-1 c cedilla
    const std::string nested = dir.mkdir("\xE9t\xE9/Fran\xE7"
                                         "aises/CD 1"); // two odd parts
    const std::string utf8 = dir.mkdir("Fran\xC3\xA7"
                                       "aises"); // the same name in UTF-8
    // Two names that the dialog shows alike (each odd byte becomes one replacement
    // character): a file and a folder; the folder is meant.
    dir.write("Twin\xE8", "a file");
    const std::string twin = dir.mkdir("Twin\xE9");

    const struct {
        const char* name;
        QString answer;
        std::string expected;
    } cases[] = {
        { "a UTF-8 name stays as it is", shown(utf8), utf8 },
        { "a Latin-1 name", shown(latin), latin },
        { "two odd parts in one path", shown(nested), nested },
        { "a trailing delimiter goes", shown(latin) + "/", latin },
        { "of two names shown alike, the folder", shown(twin), twin },
        { "a part found nowhere is kept as given", shown(dir.at("gone")), dir.at("gone") },
        { "the root", QStringLiteral("/"), "/" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChosenFolderBytes(c.answer), c.expected);
    }
}

TEST(ChosenFolder, TheDialogStartsAtTheNearestFolderItCanShow)
{
    const TempDir dir;
    const std::string odd = dir.mkdir("\xE9t\xE9/Live");
    EXPECT_EQ(DialogStartFolder(dir.path() + "/"), shown(dir.path() + "/"));
    EXPECT_EQ(DialogStartFolder(odd), shown(dir.path() + "/"));
    EXPECT_EQ(DialogStartFolder(odd + "/"), shown(dir.path() + "/"));
    EXPECT_EQ(DialogStartFolder(""), QString());
}

TEST(ChosenFolder, LoadThroughTheDialogOpensALatin1FolderAndKeepsItsBytes)
{
    const SettingsFolder settings;
    const TempDir dir;
    const std::string folder = dir.mkdir("Fran\xE7"
                                         "aises");
    const std::string song = dir.write("Fran\xE7"
                                       "aises/Chanson/01.mp3",
        fixtureBytes("tone44s_cbr128.mp3"));
    TFormMain form;
    form.show();
    form.LastFolder = dir.path() + "/";
    // The user selects the folder in its parent's listing and chooses it.
    ModalAnswer answer([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog) {
            w->close();
            return;
        }
        dialog->setDirectory(shown(dir.path()));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            dialog->reject();
            return;
        }
        name->setText(shown("Fran\xE7"
                            "aises"));
        // What the dialog's Choose button runs.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    form.ActPlayUpdate();
    form.ActLoad->trigger();
    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(form.LastFolder, folder);
    EXPECT_EQ(form.PlayList.SongFileList, std::vector<std::string> { song });
    EXPECT_TRUE(form.Player.StreamOpen());
    form.close();
}

} // namespace
