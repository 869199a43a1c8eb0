// The icon list behind the tray animation: its edits, the change notice with
// begin/end update, index errors, and the images it loads from the program's
// resources.
#include "IcoList.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace {

// Three distinct images, told apart by their colour.
QIcon Solid(Qt::GlobalColor colour)
{
    // Each call builds a new icon, so two icons of the same colour are still different images to
    // IndexOf.
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// The colour of each entry's 16 x 16 image, to compare whole lists.
std::vector<QRgb> Colours(const TIconList& list)
{
    std::vector<QRgb> colours;
    for (int i = 0; i < list.Count(); ++i)
        colours.push_back(list.Get(i).pixmap(16, 16).toImage().pixel(8, 8));
    return colours;
}

class IconListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Connected before the three Adds, so those Adds raise notices too; the count is reset at
        // the end of set-up.
        QObject::connect(&list, &TIconList::Changed, [this] { ++changes; });
        red = Solid(Qt::red);
        green = Solid(Qt::green);
        blue = Solid(Qt::blue);
        list.Add(red);
        list.Add(green);
        list.Add(blue);
        // Zeroed after filling, so each test counts only the notices its own edits raise.
        changes = 0;
    }

    TIconList list;
    int changes = 0;
    QIcon red, green, blue;
    const QRgb R = qRgb(255, 0, 0), G = qRgb(0, 255, 0), B = qRgb(0, 0, 255);
};

struct EditCase {
    const char* name;
    // The fixture's three icons are passed in, so a case can add, put or insert one of them.
    std::function<void(TIconList&, const QIcon& red, const QIcon& green, const QIcon& blue)> edit;
    // The colours afterwards, as indexes into {red, green, blue}.
    std::vector<int> expected;
};

// Failures name the case.
void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << c.name;
}

class IconListEdit : public IconListTest, public ::testing::WithParamInterface<EditCase> { };

TEST_P(IconListEdit, ChangesTheListAndNotifiesOnce)
{
    GetParam().edit(list, red, green, blue);
    // The case's indexes become colours; for example InsertFirst's {2, 0, 1, 2} becomes B, R, G,
    // B.
    const QRgb colours[] = { R, G, B };
    std::vector<QRgb> expected;
    for (int index : GetParam().expected)
        expected.push_back(colours[index]);
    EXPECT_EQ(Colours(list), expected);
    // Every edit, even an Assign that replaces all entries, must raise exactly one notice.
    EXPECT_EQ(changes, 1);
}

// Every case starts from red, green, blue; for example Move(0, 2) takes red out and puts it last,
// giving green, blue, red, and Insert at Count (3) appends.
INSTANTIATE_TEST_SUITE_P(Edits, IconListEdit,
    ::testing::Values(
        EditCase { "Add", [](TIconList& l, auto&, auto& g, auto&) { EXPECT_EQ(l.Add(g), 3); }, { 0, 1, 2, 1 } },
        EditCase { "Put", [](TIconList& l, auto& r, auto&, auto&) { l.Put(2, r); }, { 0, 1, 0 } },
        EditCase { "InsertFirst", [](TIconList& l, auto&, auto&, auto& b) { l.Insert(0, b); }, { 2, 0, 1, 2 } },
        EditCase {
            "InsertAtCountAppends", [](TIconList& l, auto& r, auto&, auto&) { l.Insert(3, r); }, { 0, 1, 2, 0 } },
        EditCase { "Delete", [](TIconList& l, auto&, auto&, auto&) { l.Delete(1); }, { 0, 2 } },
        EditCase { "Exchange", [](TIconList& l, auto&, auto&, auto&) { l.Exchange(0, 2); }, { 2, 1, 0 } },
        EditCase { "MoveForward", [](TIconList& l, auto&, auto&, auto&) { l.Move(0, 2); }, { 1, 2, 0 } },
        EditCase { "MoveBack", [](TIconList& l, auto&, auto&, auto&) { l.Move(2, 0); }, { 2, 0, 1 } },
        EditCase { "Clear", [](TIconList& l, auto&, auto&, auto&) { l.Clear(); }, {} },
        EditCase { "AssignImage", [](TIconList& l, auto&, auto& g, auto&) { l.Assign(g); }, { 1 } },
        EditCase { "AssignList",
            [](TIconList& l, auto& r, auto&, auto& b) {
                // Nothing is connected to this list, so its own Adds do not touch the change
                // count; Assign copies its entries in order, blue then red.
                TIconList other;
                other.Add(b);
                other.Add(r);
                l.Assign(other);
            },
            { 2, 0 } }),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

struct BadIndexCase {
    const char* name;
    std::function<void(TIconList&, const QIcon&)> edit;
};

// Failures name the case.
void PrintTo(const BadIndexCase& c, std::ostream* os)
{
    *os << c.name;
}

class IconListBadIndex : public IconListTest, public ::testing::WithParamInterface<BadIndexCase> { };

TEST_P(IconListBadIndex, ThrowsAndChangesNothing)
{
    // A bad index throws before anything changes: the list stays red, green, blue and no notice
    // goes out.
    EXPECT_THROW(GetParam().edit(list, red), std::out_of_range);
    EXPECT_EQ(Colours(list), (std::vector<QRgb> { R, G, B }));
    EXPECT_EQ(changes, 0);
}

// Insert accepts an index up to Count, so 4 is the first bad one, while Get, Put, Delete, Exchange
// and Move need an index below Count (3).
INSTANTIATE_TEST_SUITE_P(Errors, IconListBadIndex,
    ::testing::Values(BadIndexCase { "GetPastEnd", [](TIconList& l, auto&) { l.Get(3); } },
        BadIndexCase { "GetNegative", [](TIconList& l, auto&) { l.Get(-1); } },
        BadIndexCase { "PutPastEnd", [](TIconList& l, auto& i) { l.Put(3, i); } },
        BadIndexCase { "InsertPastCount", [](TIconList& l, auto& i) { l.Insert(4, i); } },
        BadIndexCase { "DeletePastEnd", [](TIconList& l, auto&) { l.Delete(3); } },
        BadIndexCase { "ExchangeSecondPastEnd", [](TIconList& l, auto&) { l.Exchange(0, 3); } },
        BadIndexCase { "MoveToPastEnd", [](TIconList& l, auto&) { l.Move(0, 3); } }),
    [](const ::testing::TestParamInfo<BadIndexCase>& info) { return std::string(info.param.name); });

TEST_F(IconListTest, ErrorTextNamesTheIndex)
{
    try {
        // Index 7 is past the three entries, and the error text carries it in brackets.
        list.Delete(7);
        FAIL() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (7)");
    }
}

TEST_F(IconListTest, UpdatesHoldTheNoticeBackUntilTheOutermostEnd)
{
    // Begin and end calls nest: the Add and Delete inside, and the Exchange after the inner end,
    // all wait, and one notice follows the outer end.
    list.BeginUpdate();
    list.Add(red);
    list.BeginUpdate();
    list.Delete(0);
    list.EndUpdate();
    EXPECT_EQ(changes, 0);
    list.Exchange(0, 1);
    list.EndUpdate();
    EXPECT_EQ(changes, 1);
    // An update without a change says nothing; an unmatched end is ignored.
    list.BeginUpdate();
    list.EndUpdate();
    // This end has no matching begin; the Add after it notifies at once, which raises the count to
    // 2.
    list.EndUpdate();
    EXPECT_EQ(changes, 1);
    list.Add(red);
    EXPECT_EQ(changes, 2);
}

TEST_F(IconListTest, IndexOfFindsCopiesOfTheSameImage)
{
    // A copy of a QIcon shares the original's image, so IndexOf finds it; a new icon that merely
    // looks the same is not found.
    const QIcon copy = green;
    EXPECT_EQ(list.IndexOf(copy), 1);
    EXPECT_EQ(list.IndexOf(Solid(Qt::green)), -1);
    EXPECT_EQ(list.IndexOf(QIcon()), -1);
}

TEST_F(IconListTest, ClearingAnEmptyListIsNoChange)
{
    // The first Clear empties three entries and notifies; the second finds nothing to remove and
    // stays silent.
    list.Clear();
    list.Clear();
    EXPECT_EQ(changes, 1);
}

TEST(IconListResources, TrayImagesCarryBothDensities)
{
    // Each tray image must load and offer both a 16 x 16 and a 32 x 32 size.
    for (const char* name : { ":/tray/still.png", ":/tray/frame0.png", ":/tray/frame1.png", ":/tray/frame2.png" }) {
        const QIcon icon = TIconList::ResourceIcon(QString::fromLatin1(name));
        ASSERT_FALSE(icon.isNull()) << name;
        const QList<QSize> sizes = icon.availableSizes();
        EXPECT_TRUE(sizes.contains(QSize(16, 16))) << name;
        EXPECT_TRUE(sizes.contains(QSize(32, 32))) << name;
    }
}

TEST(IconListResources, TheFramesDiffer)
{
    TIconList frames;
    // AddResource loads each image from the resources and appends it in this order.
    for (const char* name : { ":/tray/frame0.png", ":/tray/frame1.png", ":/tray/frame2.png" })
        frames.AddResource(QString::fromLatin1(name));
    ASSERT_EQ(frames.Count(), 3);
    const QImage f0 = frames.Get(0).pixmap(16, 16).toImage();
    const QImage f1 = frames.Get(1).pixmap(16, 16).toImage();
    const QImage f2 = frames.Get(2).pixmap(16, 16).toImage();
    EXPECT_NE(f0, f1);
    EXPECT_NE(f1, f2);
    EXPECT_NE(f0, f2);
    // Inserting the still image at index 0 moves frame0 to index 1.
    frames.InsertResource(0, QStringLiteral(":/tray/still.png"));
    EXPECT_EQ(frames.Count(), 4);
    EXPECT_EQ(frames.Get(1).pixmap(16, 16).toImage(), f0);
}

TEST(IconListResources, MissingResourceThrowsAndAddsNothing)
{
    TIconList frames;
    // A path with no resource behind it throws and leaves the list empty.
    EXPECT_THROW(frames.AddResource(QStringLiteral(":/tray/none.png")), std::runtime_error);
    EXPECT_EQ(frames.Count(), 0);
}

} // namespace
