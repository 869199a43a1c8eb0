#pragma once
// The list of icon images behind the notification-area icon's animation: an
// ordered list of QIcons (an entry may be a null icon) that tells its owner of
// every change through Changed.
//
// Between BeginUpdate and the matching EndUpdate, Changed is held back and
// fires once when the outermost EndUpdate is reached, if anything changed in
// between. An index out of range throws std::out_of_range with the text
// "List index out of bounds (%d)" and changes nothing.
//
// Images come from the program's resources (resources/icons.qrc, compiled into
// the zk_resources target): ResourceIcon(":/tray/frame0.png") gives the 16 x 16
// image together with its 32 x 32 "@2x" companion, so that the notification
// area can pick the size it draws.
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

class TIconList : public QObject {
    Q_OBJECT
public:
    explicit TIconList(QObject* parent = nullptr);

    int Count() const { return int(m_icons.size()); }
    QIcon Get(int index) const;
    void Put(int index, const QIcon& icon);
    // Appends; returns the new entry's index.
    int Add(const QIcon& icon);
    int AddResource(const QString& name);
    void Insert(int index, const QIcon& icon);
    void InsertResource(int index, const QString& name);
    void Delete(int index);
    void Exchange(int index1, int index2);
    // Takes the entry at currentIndex out and inserts it at newIndex.
    void Move(int currentIndex, int newIndex);
    // The index of the first entry that is the same image as icon (a copy of
    // it, as QIcon copies share their image); -1 when there is none.
    int IndexOf(const QIcon& icon) const;
    void Clear();

    // Makes this list a copy of source (the images are shared, as QIcon
    // copies are), or a list of the one image.
    void Assign(const TIconList& source);
    void Assign(const QIcon& icon);

    void BeginUpdate();
    void EndUpdate();

    // The resource image of that name with its "@2x" companion when the
    // resources hold one. Throws std::runtime_error ("Resource not found: "
    // and the name) when there is no such resource.
    static QIcon ResourceIcon(const QString& name);

signals:
    void Changed();

private:
    void CheckIndex(int index) const;
    void NoteChange();

    QList<QIcon> m_icons;
    int m_updateCount = 0;
    bool m_changedWhileUpdating = false;
};
