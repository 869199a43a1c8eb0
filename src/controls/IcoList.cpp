/*
 * Implements the icon list declared in IcoList.h. Indexed calls pass through CheckIndex before
 * touching m_icons, and every change ends in NoteChange. NoteChange either emits Changed at once
 * or, while BeginUpdate calls are open, only records that a change happened. EndUpdate then emits
 * that recorded change once.
 */
#include "IcoList.h"

#include <QFile>

#include <stdexcept>
#include <string>

TIconList::TIconList(QObject* parent)
    : QObject(parent)
{ }

void TIconList::CheckIndex(int index) const
{
    // Valid indexes are 0 to Count - 1, so an empty list rejects every index, 0 included.
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

void TIconList::NoteChange()
{
    // Several changes inside one update collapse into a single Changed at the outermost EndUpdate.
    if (m_updateCount > 0) {
        m_changedWhileUpdating = true;
        return;
    }
    emit Changed();
}

QIcon TIconList::Get(int index) const
{
    CheckIndex(index);
    return m_icons[index];
}

void TIconList::Put(int index, const QIcon& icon)
{
    CheckIndex(index);
    m_icons[index] = icon;
    NoteChange();
}

int TIconList::Add(const QIcon& icon)
{
    m_icons.append(icon);
    NoteChange();
    return Count() - 1;
}

int TIconList::AddResource(const QString& name)
{
    return Add(ResourceIcon(name));
}

void TIconList::Insert(int index, const QIcon& icon)
{
    // Inserting at Count appends.
    if (index != Count())
        CheckIndex(index);
    m_icons.insert(index, icon);
    NoteChange();
}

void TIconList::InsertResource(int index, const QString& name)
{
    Insert(index, ResourceIcon(name));
}

void TIconList::Delete(int index)
{
    CheckIndex(index);
    m_icons.removeAt(index);
    NoteChange();
}

void TIconList::Exchange(int index1, int index2)
{
    CheckIndex(index1);
    CheckIndex(index2);
    m_icons.swapItemsAt(index1, index2);
    NoteChange();
}

void TIconList::Move(int currentIndex, int newIndex)
{
    CheckIndex(currentIndex);
    CheckIndex(newIndex);
    // Equal indexes change nothing, so no Changed fires; Clear on an empty list behaves the same
    // way.
    if (currentIndex == newIndex)
        return;
    m_icons.move(currentIndex, newIndex);
    NoteChange();
}

int TIconList::IndexOf(const QIcon& icon) const
{
    for (int i = 0; i < Count(); ++i) {
        // Compares cacheKey, so a copy of an entry matches, but a separately loaded icon of the
        // same file does not.
        if (m_icons[i].cacheKey() == icon.cacheKey())
            return i;
    }
    return -1;
}

void TIconList::Clear()
{
    if (m_icons.isEmpty())
        return;
    m_icons.clear();
    NoteChange();
}

void TIconList::Assign(const TIconList& source)
{
    // Assigning a list to itself emits no Changed.
    if (&source == this)
        return;
    m_icons = source.m_icons;
    NoteChange();
}

void TIconList::Assign(const QIcon& icon)
{
    m_icons = { icon };
    NoteChange();
}

void TIconList::BeginUpdate()
{
    ++m_updateCount;
}

void TIconList::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes negative.
    if (m_updateCount == 0)
        return;
    if (--m_updateCount == 0 && m_changedWhileUpdating) {
        m_changedWhileUpdating = false;
        emit Changed();
    }
}

QIcon TIconList::ResourceIcon(const QString& name)
{
    if (!QFile::exists(name))
        throw std::runtime_error("Resource not found: " + name.toStdString());
    QIcon icon;
    icon.addFile(name);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        const QString companion = name.left(dot) + QStringLiteral("@2x") + name.mid(dot);
        if (QFile::exists(companion))
            icon.addFile(companion);
    }
    return icon;
}
