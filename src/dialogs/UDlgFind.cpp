/*
 * Runs the Find box. Each change of the typing line splits its text into query words, asks the
 * index for the matching albums and songs, and rebuilds the model's rows from that result. The
 * model holds only row kinds and indices, and builds each row's text from the index when the view
 * asks for it. One event filter on both the line and the list catches the arrow, page and Enter
 * keys, so the line keeps the focus while the current row moves. Choosing stores a TFindChoice and
 * accepts the dialog, and ShowFind then copies that choice out.
 */
#include "UDlgFind.h"

#include "FindIndex.h"
#include "NameText.h"

#include <QAbstractListModel>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

QString FromUtf8(std::string_view text)
{
    return DecodeName(text);
}

// "1 more album", "12 more songs".
QString MoreText(std::size_t count, const char* one, const char* many)
{
    return QStringLiteral("… %1 more %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

// The rows of the box: the matching albums, a line counting the albums beyond the
// limit, the matching songs, a line counting the songs beyond it; or one line
// saying that nothing matches. The texts are made only for the rows shown.
class TFindMatchModel : public QAbstractListModel {
public:
    // Only Album and Song rows can be selected or chosen; the other three kinds are informational
    // lines.
    enum class Kind { Album, Song, MoreAlbums, MoreSongs, Nothing };
    struct Row {
        Kind kind;
        // The album's index, or the song's file index, or the count of the rest.
        std::size_t value;
    };

    TFindMatchModel(const TFindIndex& index, QObject* parent)
        : QAbstractListModel(parent)
        , m_index(index)
    { }

    // Rebuilds every row under one model reset. The reserve leaves room for the two count lines.
    // The Nothing row is added only when the query had at least one word, so an empty line gives
    // an empty list rather than the "No album or song matches" line.
    void SetMatches(const TFindMatches& matches, bool anyWord)
    {
        beginResetModel();
        m_rows.clear();
        m_rows.reserve(matches.Albums.size() + matches.Songs.size() + 2);
        for (const int album : matches.Albums)
            m_rows.push_back({ Kind::Album, static_cast<std::size_t>(album) });
        // The guard keeps the unsigned subtraction from wrapping; with AlbumsTotal 30 and 10
        // albums shown, a MoreAlbums row with value 20 follows them.
        if (matches.AlbumsTotal > matches.Albums.size())
            m_rows.push_back({ Kind::MoreAlbums, matches.AlbumsTotal - matches.Albums.size() });
        for (const std::size_t file : matches.Songs)
            m_rows.push_back({ Kind::Song, file });
        if (matches.SongsTotal > matches.Songs.size())
            m_rows.push_back({ Kind::MoreSongs, matches.SongsTotal - matches.Songs.size() });
        if (m_rows.empty() && anyWord)
            m_rows.push_back({ Kind::Nothing, 0 });
        endResetModel();
    }

    // Null for any row out of range, including the -1 of an invalid index or of CurrentRow's
    // "none", so callers can pass such rows straight to Choosable.
    const Row* RowAt(int row) const
    {
        return row >= 0 && static_cast<std::size_t>(row) < m_rows.size() ? &m_rows[static_cast<std::size_t>(row)]
                                                                          : nullptr;
    }

    static bool Choosable(const Row* row) { return row && (row->kind == Kind::Album || row->kind == Kind::Song); }

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }

    // Count and Nothing rows get no flags, so the view shows them disabled and a click cannot
    // select them.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return Choosable(RowAt(index.row())) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    // Display and tooltip get the same full text; only the view's middle elision shortens what is
    // displayed.
    QVariant data(const QModelIndex& index, int role) const override
    {
        const Row* row = RowAt(index.row());
        if (!row || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        switch (row->kind) {
        case Kind::Album:
            return FromUtf8(m_index.AlbumName(static_cast<int>(row->value)));
        case Kind::Song:
            // A song row is built from the song's file index: its album's name through
            // AlbumOfSong, then " / ", then the song's name.
            return FromUtf8(m_index.AlbumName(m_index.AlbumOfSong(row->value))) + QStringLiteral(" / ")
                + FromUtf8(m_index.SongName(row->value));
        case Kind::MoreAlbums:
            return MoreText(row->value, "album", "albums");
        case Kind::MoreSongs:
            return MoreText(row->value, "song", "songs");
        case Kind::Nothing:
            return QStringLiteral("No album or song matches");
        }
        return {};
    }

private:
    const TFindIndex& m_index;
    std::vector<Row> m_rows;
};

TDlgFind::TDlgFind(const TFindIndex& index, QWidget* parent)
    : QDialog(parent)
    , m_index(index)
{
    setObjectName(QStringLiteral("DlgFind"));
    setWindowTitle(QStringLiteral("Find"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont dialogFont(QStringLiteral("Tahoma"));
    dialogFont.setStyleHint(QFont::SansSerif);
    dialogFont.setPointSize(8);
    setFont(dialogFont);
    setFixedSize(400, 300);

    edFind = new QLineEdit(this);
    edFind->setObjectName(QStringLiteral("edFind"));
    edFind->setPlaceholderText(QStringLiteral("Album or song"));
    edFind->setClearButtonEnabled(false);
    // The line and the list share one filter, so navigation keys are handled before either widget
    // sees them.
    edFind->installEventFilter(this);

    ListMatches = new QListView(this);
    ListMatches->setObjectName(QStringLiteral("ListMatches"));
    // The typing line keeps the focus; a click still picks a row.
    ListMatches->setFocusPolicy(Qt::NoFocus);
    ListMatches->setSelectionMode(QAbstractItemView::SingleSelection);
    ListMatches->setUniformItemSizes(true);
    ListMatches->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListMatches->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A long name keeps its album's start and its song's end; the tip has it whole.
    ListMatches->setTextElideMode(Qt::ElideMiddle);
    m_model = new TFindMatchModel(index, this);
    ListMatches->setModel(m_model);
    ListMatches->installEventFilter(this);
    // Choose works on CurrentRow, so the clicked row is made current first. The signal carries no
    // modifiers, so Shift is read from the keyboard state at the time of the double click.
    connect(ListMatches, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& clicked) {
        if (!TFindMatchModel::Choosable(m_model->RowAt(clicked.row())))
            return;
        SetCurrentRow(clicked.row());
        Choose(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(edFind);
    layout->addWidget(ListMatches);

    connect(edFind, &QLineEdit::textChanged, this, &TDlgFind::FindUpdate);
    edFind->setFocus();
}

TDlgFind::~TDlgFind() = default;

void TDlgFind::FindUpdate()
{
    // The line's text goes to FindQueryWords as UTF-8 bytes.
    const std::vector<std::string> words = FindQueryWords(edFind->text().toStdString());
    m_model->SetMatches(m_index.FindWords(words), !words.empty());
    // Example: if the rows are only the Nothing line, first reaches 1, which equals rowCount, so
    // SetCurrentRow(-1) clears the selection.
    int first = 0;
    while (first < m_model->rowCount(QModelIndex()) && !TFindMatchModel::Choosable(m_model->RowAt(first)))
        ++first;
    SetCurrentRow(first < m_model->rowCount(QModelIndex()) ? first : -1);
    // Runs after SetCurrentRow, so any count line above the first match stays in view.
    ListMatches->scrollToTop();
}

int TDlgFind::CurrentRow() const
{
    // The row is -1 when there is no current index. A current index on a non-choosable row also
    // gives -1.
    const int row = ListMatches->selectionModel()->currentIndex().row();
    return TFindMatchModel::Choosable(m_model->RowAt(row)) ? row : -1;
}

void TDlgFind::SetCurrentRow(int row)
{
    QItemSelectionModel* selection = ListMatches->selectionModel();
    if (row < 0) {
        selection->clear();
        return;
    }
    const QModelIndex index = m_model->index(row);
    // ClearAndSelect leaves this row as the only selected row and also makes it current.
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    ListMatches->scrollTo(index);
}

void TDlgFind::MoveCurrent(int step)
{
    const int rows = m_model->rowCount(QModelIndex());
    const int from = CurrentRow();
    // Nothing moves without a current match.
    if (from < 0 || step == 0)
        return;
    const int direction = step > 0 ? 1 : -1;
    // Each step lands on a match; the lines that count the rest are passed over.
    int row = from;
    int target = from;
    // Example: with rows Album, Album, MoreAlbums, Song and the current row at 1, a step of 1
    // passes row 2 and lands on 3. A step of 5 from row 0 reaches the end after two matches, so it
    // stops on row 3.
    for (int left = std::abs(step); left > 0;) {
        row += direction;
        if (row < 0 || row >= rows)
            break;
        if (TFindMatchModel::Choosable(m_model->RowAt(row))) {
            target = row;
            --left;
        }
    }
    if (target != from)
        SetCurrentRow(target);
}

void TDlgFind::Choose(bool play)
{
    const TFindMatchModel::Row* row = m_model->RowAt(CurrentRow());
    if (!TFindMatchModel::Choosable(row))
        return;
    if (row->kind == TFindMatchModel::Kind::Album) {
        // An album choice has Song -1. For a song, the file index is mapped through the index to
        // its album and to its position within that album.
        m_choice = { static_cast<int>(row->value), -1, play };
    } else {
        m_choice = { m_index.AlbumOfSong(row->value), m_index.SongInAlbum(row->value), play };
    }
    accept();
}

bool TDlgFind::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == edFind || watched == ListMatches) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The max keeps the division safe when the size hint is zero or negative, as it can be for
        // an empty list. Example: a 260-pixel viewport with 13-pixel rows holds 20 rows, so a page
        // moves 19 matches.
        const int rowHeight = std::max(1, ListMatches->sizeHintForRow(0));
        const int page = std::max(1, ListMatches->viewport()->height() / rowHeight - 1);
        switch (key->key()) {
        case Qt::Key_Up:
            MoveCurrent(-1);
            return true;
        case Qt::Key_Down:
            MoveCurrent(1);
            return true;
        case Qt::Key_PageUp:
            MoveCurrent(-page);
            return true;
        case Qt::Key_PageDown:
            MoveCurrent(page);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Without a current match Choose does nothing and the box stays open, but the key is
            // consumed either way.
            Choose(key->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        default:
            break;
        }
    }
    // Every other key goes on to the line edit as typing.
    return QDialog::eventFilter(watched, event);
}

void TDlgFind::showEvent(QShowEvent* event)
{
    // The frame geometry read below is taken after the base show event has run.
    QDialog::showEvent(event);
    // Over the player's window: centred across it, its top on the window's top,
    // and inside the screen.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = owner ? owner->screen() : this->screen();
    const QRect frame = frameGeometry();
    QPoint at;
    if (owner) {
        const QRect over = owner->frameGeometry();
        at = QPoint(over.center().x() - frame.width() / 2, over.top());
    } else if (screen) {
        at = screen->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2);
    }
    if (screen) {
        const QRect area = screen->availableGeometry();
        // The max keeps the upper bound at least as large as the lower one, as std::clamp needs,
        // when the frame is wider than the area. Example: an area whose right edge is 1919 and a
        // 400-pixel frame give a largest x of 1520, so a box placed at 1700 moves to 1520.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    }
    move(at);
}

bool ShowFind(const TFindIndex& index, TFindChoice& choice, QWidget* parent)
{
    // Created for this one showing and destroyed when the call returns, also when
    // an error leaves it.
    auto dialog = std::make_unique<TDlgFind>(index, parent);
    // In this file only Choose calls accept, so an accepted box always holds a choice, and choice
    // is written only then.
    if (dialog->exec() != QDialog::Accepted)
        return false;
    choice = dialog->Choice();
    return true;
}
