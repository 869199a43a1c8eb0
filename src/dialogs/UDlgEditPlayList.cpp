#include "UDlgEditPlayList.h"

#include "NameText.h"

#include <QAbstractEventDispatcher>
#include <QAbstractListModel>
#include <QAction>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// The height of one row of the list.
constexpr int kItemHeight = 13;

QString ShownPath(const std::string& bytes)
{
    return DecodeName(bytes);
}

} // namespace

// The working list as a list model: one row per entry, shown decoded, every row
// of the same size so that the view never measures the rows one by one.
class TPlayListModel : public QAbstractListModel {
public:
    TPlayListModel(int rowHeight, QObject* parent)
        : QAbstractListModel(parent)
        , m_rowSize(1, rowHeight)
    { }

    const std::vector<std::string>& Entries() const { return m_entries; }

    void SetEntries(std::vector<std::string> entries)
    {
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
    }

    std::vector<std::string> TakeEntries()
    {
        beginResetModel();
        std::vector<std::string> entries = std::move(m_entries);
        m_entries.clear();
        endResetModel();
        return entries;
    }

    // Drops every entry whose flag is set, in one pass that keeps the order of
    // the rest, and rebuilds the model once.
    void RemoveFlagged(const std::vector<char>& flags)
    {
        beginResetModel();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (flags[i])
                continue;
            if (kept != i)
                m_entries[kept] = std::move(m_entries[i]);
            ++kept;
        }
        m_entries.resize(kept);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_entries.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || std::size_t(index.row()) >= m_entries.size())
            return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return ShownPath(m_entries[std::size_t(index.row())]);
        case Qt::SizeHintRole:
            // The rows span the list's width; only the height counts.
            return m_rowSize;
        default:
            return {};
        }
    }

private:
    std::vector<std::string> m_entries;
    QSize m_rowSize;
};

TDlgEditPlayList::TDlgEditPlayList(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgEditPlayList"));
    setWindowTitle(QStringLiteral("Edit"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont dialogFont(QStringLiteral("Tahoma"));
    dialogFont.setStyleHint(QFont::SansSerif);
    dialogFont.setPointSize(8);
    setFont(dialogFont);
    setFixedSize(507, 320);

    ActionList1 = new QObject(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    ActRemove = new QAction(QStringLiteral("Remo&ve"), ActionList1);
    ActRemove->setObjectName(QStringLiteral("ActRemove"));
    connect(ActRemove, &QAction::triggered, this, &TDlgEditPlayList::ActRemoveExecute);

    ListBox1 = new QListView(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(8, 24, 489, 257);
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Long paths keep their start and their file name; the tooltip has the
    // whole path.
    ListBox1->setTextElideMode(Qt::ElideMiddle);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A font whose lines are taller than that row would be cut off.
    const int rowHeight = std::max(kItemHeight, QFontMetrics(ListBox1->font()).height());
    m_model = new TPlayListModel(rowHeight, this);
    ListBox1->setModel(m_model);
    connect(
        ListBox1->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TDlgEditPlayList::ActRemoveUpdate);

    Label1 = new QLabel(QStringLiteral("Found &files:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 8);
    Label1->adjustSize();
    Label1->setBuddy(ListBox1);

    // Right-aligned, with its right edge at 496 whatever the count's width.
    txtJmlFile = new QLabel(this);
    txtJmlFile->setObjectName(QStringLiteral("txtJmlFile"));
    txtJmlFile->setAlignment(Qt::AlignRight | Qt::AlignTop);
    txtJmlFile->setGeometry(296, 8, 200, Label1->height());

    Button1 = new QPushButton(ActRemove->text(), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(8, 288, 75, 25);
    // The button mirrors its command and runs it.
    connect(ActRemove, &QAction::changed, Button1, [this] {
        Button1->setText(ActRemove->text());
        Button1->setEnabled(ActRemove->isEnabled());
    });
    connect(Button1, &QPushButton::clicked, ActRemove, &QAction::trigger);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(342, 288, 75, 25);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(422, 288, 75, 25);
    // Esc and the title-bar button reject the dialog as Cancel does.
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, ListBox1);
    setTabOrder(ListBox1, Button1);

    // The command's state is worked out when the dialog falls idle, as every
    // command state of the program is; the update costs a walk over the
    // selection's ranges, not over the entries.
    connect(QAbstractEventDispatcher::instance(thread()), &QAbstractEventDispatcher::aboutToBlock, this,
        &TDlgEditPlayList::ActRemoveUpdate);
    ActRemoveUpdate();
}

TDlgEditPlayList::~TDlgEditPlayList() = default;

const std::vector<std::string>& TDlgEditPlayList::WorkingList() const
{
    return m_model->Entries();
}

void TDlgEditPlayList::SetWorkingList(const std::vector<std::string>& entries)
{
    m_model->SetEntries(entries);
    ActRemoveUpdate();
}

std::vector<std::string> TDlgEditPlayList::TakeWorkingList()
{
    std::vector<std::string> entries = m_model->TakeEntries();
    ActRemoveUpdate();
    return entries;
}

void TDlgEditPlayList::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
}

int TDlgEditPlayList::SelectedCount() const
{
    // The selection model keeps its ranges apart from one another; they are
    // merged all the same, so that a row is never counted twice.
    std::vector<std::pair<int, int>> rows;
    for (const QItemSelectionRange& range : ListBox1->selectionModel()->selection()) {
        if (range.isValid())
            rows.emplace_back(range.top(), range.bottom());
    }
    std::sort(rows.begin(), rows.end());
    int count = 0;
    int covered = -1; // the last row counted so far
    for (const auto& [top, bottom] : rows) {
        const int from = std::max(top, covered + 1);
        if (bottom >= from) {
            count += bottom - from + 1;
            covered = bottom;
        }
    }
    return count;
}

std::vector<char> TDlgEditPlayList::SelectedFlags() const
{
    std::vector<char> flags(m_model->Entries().size(), 0);
    for (const QItemSelectionRange& range : ListBox1->selectionModel()->selection()) {
        if (!range.isValid())
            continue;
        const int top = std::max(range.top(), 0);
        const int bottom = std::min(range.bottom(), int(flags.size()) - 1);
        std::fill(flags.begin() + top, flags.begin() + std::max(top, bottom + 1), char(1));
    }
    return flags;
}

void TDlgEditPlayList::ActRemoveUpdate()
{
    const int total = int(m_model->Entries().size());
    const int selected = SelectedCount();
    ActRemove->setEnabled(selected >= 1 && selected < total);
    const QString count = QStringLiteral("%1 file(s)").arg(total);
    if (txtJmlFile->text() != count)
        txtJmlFile->setText(count);
}

void TDlgEditPlayList::ActRemoveExecute()
{
    const std::vector<char> selected = SelectedFlags();
    // Nothing selected, or everything: the list never loses its last entry,
    // also when the command runs before its state was brought up to date.
    if (std::find(selected.begin(), selected.end(), char(1)) == selected.end()
        || std::find(selected.begin(), selected.end(), char(0)) == selected.end())
        return;
    // The list keeps its place: the entry shown at the top stays there, or the
    // first one after it that is kept when it was removed itself.
    const int top = ListBox1->indexAt(QPoint(0, 0)).row();
    const int removedAbove = top < 0 ? 0 : int(std::count(selected.begin(), selected.begin() + top, char(1)));
    m_model->RemoveFlagged(selected);
    if (top >= 0 && m_model->rowCount(QModelIndex()) > 0) {
        const int row = std::min(top - removedAbove, m_model->rowCount(QModelIndex()) - 1);
        ListBox1->scrollTo(m_model->index(row), QAbstractItemView::PositionAtTop);
    }
    ActRemoveUpdate();
}

bool ShowEditPlayList(std::vector<std::string>& playList, QWidget* parent)
{
    // Created for this one showing and destroyed when the call returns, also
    // when an error leaves it.
    auto dialog = std::make_unique<TDlgEditPlayList>(parent);
    dialog->SetWorkingList(playList);
    if (dialog->exec() != QDialog::Accepted)
        return false;
    playList = dialog->TakeWorkingList();
    return true;
}
