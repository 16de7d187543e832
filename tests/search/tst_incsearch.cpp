/*
 * Drives the incremental search controller through key events on a grid over a small SQLite table
 * and checks the text it collects, the record it moves to and the errors it raises. Rig builds the
 * chain of table, data source, grid and controller; searching stays off until a test calls
 * SetActive. The test class replaces the clock with now_ and collects displayed errors in errors_,
 * both reset before each test, so pauses are made with Advance instead of waiting. Expected record
 * numbers are zero-based positions in CustomerTable.
 */
#include "SqliteFixture.h"

#include "core/Event.h"
#include "core/Exception.h"
#include "core/LocalClock.h"
#include "data/DataSource.h"
#include "data/Table.h"
#include "data/locate/TableSearch.h"
#include "search/EditAssistanctObj.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/DBGridModel.h"

#include <QPointer>
#include <QTest>
#include <QTimer>

#include <iconv.h>

#include <memory>

namespace {
// Exact texts of the exceptions; messagesKeepTheirBig5Length also pins their length, so editing
// one here means recounting it there.
const QString NotOpen = QStringLiteral("DBGrid裡沒有資料,無法啟動");
const QString NoDataSource = QStringLiteral("傳入的物件沒有DataSet屬性/元件類別還沒有實作");
const QString NoKeyPress = QStringLiteral("無法設定傳件的物件的OnKeyPress事件");

// In 64 bits because Advance multiplies it by a day number: 739,000 days come to about 6.4e13 ms.
constexpr qint64 MillisecondsPerDay = 86'400'000;

// Record order is CustNo's; "Bluff Point" (3) is the first to begin with "bluf", while "b" and
// "bl" already match record 0 and "é" only matches with Unicode folding.
const QStringList CustomerTable = {
    "CREATE TABLE customer (CustNo INTEGER PRIMARY KEY, Company TEXT, City TEXT)",
    "INSERT INTO customer VALUES (10, 'Blue Lagoon Traders', 'Oslo')",
    "INSERT INTO customer VALUES (20, 'Alpha Works', 'Bergen')",
    "INSERT INTO customer VALUES (30, 'blue sky', 'Lyon')",
    "INSERT INTO customer VALUES (40, 'Bluff Point', 'Lisbon')",
    "INSERT INTO customer VALUES (50, 'Élan Vital', 'Bordeaux')",
    "INSERT INTO customer VALUES (60, NULL, 'Berlin')",
    "INSERT INTO customer VALUES (70, 'b%_ literal', 'Bern')",
};

// A data source subclass, which Attach must accept like the base class.
class DerivedDataSource : public TDataSource {
    Q_OBJECT
};

// Publishes "DataSource" but as a plain object reference, to hold something else.
class OtherHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* DataSource MEMBER held)

public:
    QObject* held = nullptr;
};

// Publishes a proper "DataSource" and, depending on the class, no "OnKeyPress" or one of the
// wrong kind; also a grid-like control that is no TDBGrid.
class NoKeyPressControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource MEMBER source)

public:
    TDataSource* source = nullptr;
};

// Gets past the data source check and fails at the event, since OnKeyPress here has the type
// TNotifyEvent.
class WrongKeyPressControl : public NoKeyPressControl {
    Q_OBJECT
    Q_PROPERTY(TNotifyEvent OnKeyPress READ onKeyPress WRITE setOnKeyPress)

public:
    TNotifyEvent onKeyPress() const { return event; }
    void setOnKeyPress(const TNotifyEvent& value) { event = value; }
    TNotifyEvent event;
};

// Both properties have the types Attach asks for, so attaching succeeds and the missing TDBGrid
// shows only when a key arrives.
class GridLookalike : public NoKeyPressControl {
    Q_OBJECT
    Q_PROPERTY(TKeyPressEvent OnKeyPress READ onKeyPress WRITE setOnKeyPress)

public:
    TKeyPressEvent onKeyPress() const { return event; }
    void setOnKeyPress(const TKeyPressEvent& value) { event = value; }
    TKeyPressEvent event;
};

// Returns how many bytes the text takes in Big5, or -1 if there is no converter or a character
// can't be converted.
qsizetype big5Bytes(const QString& text)
{
    std::unique_ptr<void, int (*)(iconv_t)> converter(iconv_open("BIG5", "UTF-8"), iconv_close);
    if (converter.get() == reinterpret_cast<iconv_t>(-1))
        return -1;
    QByteArray in = text.toUtf8();
    QByteArray out(in.size() * 2, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    size_t inLeft = in.size();
    size_t outLeft = out.size();
    if (iconv(converter.get(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
        return -1;
    // iconv lowers outLeft by what it wrote. NotOpen is 34 bytes in UTF-8, so 68 are reserved, 43
    // stay free and 25 is returned.
    return out.size() - static_cast<qsizetype>(outLeft);
}

// Runs the step and returns the message of the Exception it raised, or an empty text if it raised
// none; other exception types pass through.
QString raisedBy(const std::function<void()>& step)
{
    try {
        step();
    } catch (const Exception& error) {
        return error.Message();
    }
    return {};
}
} // namespace

// The customer table, noting which fields it was told would be searched.
class PreparingTable : public TTable {
public:
    // Notes the field and then hands on to TTable, so the real preparation still runs.
    void PrepareLocate(const QString& fieldName) override
    {
        prepared << fieldName;
        TTable::PrepareLocate(fieldName);
    }

    QStringList prepared;
};

// One grid over the fixture's customer table, with a controller attached to it.
struct Rig {
    // Needs the fixture's database, so initTestCase must have run. The table is named before Open
    // and joined to the grid before a cell is chosen, because the index comes from the grid's
    // model; Attach comes last and leaves searching off.
    Rig()
    {
        table.setObjectName("Table1");
        table.setProperty("DatabaseName", SqliteFixture::Alias);
        table.setProperty("TableName", "customer.db");
        table.Open();
        source.SetDataSet(&table);
        grid.SetDataSource(&source);
        grid.resize(600, 300);
        grid.setCurrentIndex(grid.model()->index(0, 1)); // Company
        search->Attach(&grid);
    }

    // Types `text` into the grid as key events carrying each character, all at one moment.
    void Type(const QString& text)
    {
        for (const QChar c : text) {
            // ASCII letters and digits get their Qt key, so 'b' becomes Key_B; others such as 'é'
            // or '%' have Key_unknown and are carried by the event's text alone. Backspace comes
            // as the character '\b'.
            const Qt::Key key = c == u'\b' ? Qt::Key_Backspace
                                : c.isLetterOrNumber() && c.unicode() < 0x80
                                    ? Qt::Key(c.toUpper().unicode())
                                    : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Click, &grid, key, QString(c), Qt::NoModifier);
        }
    }

    qint64 Current() const { return table.CurrentRecord(); }

    // Members are destroyed in reverse: the controller goes first, then the grid, the source and
    // the table, so each goes before what it was set up on.
    PreparingTable table;
    TDataSource source;
    TDBGrid grid;
    std::unique_ptr<TIncSearch> search = std::make_unique<TIncSearch>();
};

class IncSearchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void startsEmpty();
    void attach_data();
    void attach();
    void attachReplacesTheGridsHandler();
    void secondAttachLeavesTheFirstGridBound();
    void messagesKeepTheirBig5Length();

    void gapRule_data();
    void gapRule();
    void typingWhileOffDoesNothing();
    void switching_data();
    void switching();
    void switchOnRefusedWithoutOpenData_data();
    void switchOnRefusedWithoutOpenData();

    void search_data();
    void search();
    void searchUsesTheCurrentColumn();
    void searchedColumnIsPreparedWhileOn();
    void keyIsLeftUnchanged();
    void noCurrentColumnCollectsWithoutSearching();
    void dataSourceWithoutDataSetCollectsWithoutSearching();
    void keyThatDoesNotConvertReachesTheErrorDisplay();
    void controlThatIsNoGridReachesTheErrorDisplay();

    void onChangeReportsEverySwitchAndKey();

    void findNextAndPrevious_data();
    void findNextAndPrevious();
    void findIsNavigationNotACharacter();
    void findWithNothingToFind_data();
    void findWithNothingToFind();

    void destroyedGridReadsAsNone();
    void destroyedDataSetReadsAsNone();
    void destroyedControllerLeavesAHarmlessHandler();

private:
    void Advance(qint64 milliseconds);

    std::unique_ptr<SqliteFixture> database_;
    std::unique_ptr<TApplication> application_;
    // The time LocalClock reports; it moves only through init, Advance or gapRule.
    TTimeStamp now_;
    QStringList errors_;
};

void IncSearchTest::initTestCase()
{
    database_ = std::make_unique<SqliteFixture>();
    database_->Create("customer.db", CustomerTable);
    application_ = std::make_unique<TApplication>();
    // Both callbacks capture this test object, so cleanupTestCase has to take them out before it
    // is gone.
    TApplication::SetErrorSink([this](const QString& message) { errors_ << message; });
    LocalClock::SetSource([this] { return now_; });
}

void IncSearchTest::init()
{
    errors_.clear();
    // Time comes first, then the day: noon, 43,200,000 ms, on day 739,000. The high day number
    // keeps totals positive when a test sets the clock back.
    now_ = {12 * 3600 * 1000, 739'000};
}

void IncSearchTest::cleanupTestCase()
{
    LocalClock::SetSource({});
    TApplication::SetErrorSink({});
}

void IncSearchTest::Advance(qint64 milliseconds)
{
    // Joins day and time into one count so that a step may cross midnight: 86,399,900 plus 300
    // gives time 200 on the next day.
    const qint64 total = qint64{now_.Date} * MillisecondsPerDay + now_.Time + milliseconds;
    now_ = {static_cast<qint32>(total % MillisecondsPerDay),
            static_cast<qint32>(total / MillisecondsPerDay)};
}

void IncSearchTest::startsEmpty()
{
    const TIncSearch search;
    QCOMPARE(search.Timeout(), 1000);
    QVERIFY(!search.Active());
    QVERIFY(search.SearchText().isEmpty());
    QCOMPARE(search.LastKeyStamp(), TTimeStamp{});
    QCOMPARE(search.Grid(), nullptr);
    QCOMPARE(search.DataSet(), nullptr);
}

// An empty error means Attach must succeed. The rows without a usable data source leave the old
// binding alone, while the two OnKeyPress rows raise and are bound all the same: the grid and data
// set are taken over even though the event can't be set.
void IncSearchTest::attach_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("bound"); // Grid and DataSet now name the new control
    QTest::newRow("data grid") << "grid"
                               << "" << true;
    QTest::newRow("derived data source") << "derived"
                                         << "" << true;
    QTest::newRow("plain object") << "plain" << NoDataSource << false;
    QTest::newRow("no object") << "null" << NoDataSource << false;
    QTest::newRow("empty data source") << "empty" << NoDataSource << false;
    QTest::newRow("holds another class") << "other" << NoDataSource << false;
    QTest::newRow("no OnKeyPress") << "nokeypress" << NoKeyPress << true;
    QTest::newRow("OnKeyPress of another kind") << "wrongkeypress" << NoKeyPress << true;
}

void IncSearchTest::attach()
{
    QFETCH(QString, control);
    QFETCH(QString, error);
    QFETCH(bool, bound);

    Rig rig; // attached to its grid and table
    // Left closed: attaching doesn't need open data, only switching on does.
    TTable otherTable;
    DerivedDataSource derivedSource;
    derivedSource.SetDataSet(&otherTable);
    TDataSource plainSource;
    plainSource.SetDataSet(&otherTable);
    TDBGrid otherGrid;
    QObject plain;
    QTimer timer;
    OtherHolder other;
    other.held = &timer;
    NoKeyPressControl noKeyPress;
    noKeyPress.source = &plainSource;
    WrongKeyPressControl wrongKeyPress;
    wrongKeyPress.source = &plainSource;

    QObject* target = nullptr;
    if (control == "grid" || control == "derived" || control == "empty") {
        if (control != "empty")
            otherGrid.SetDataSource(control == "grid" ? &plainSource : &derivedSource);
        target = &otherGrid;
    } else if (control == "plain") {
        target = &plain;
    } else if (control == "other") {
        target = &other;
    } else if (control == "nokeypress") {
        target = &noKeyPress;
    } else if (control == "wrongkeypress") {
        target = &wrongKeyPress;
    }

    QCOMPARE(raisedBy([&] { rig.search->Attach(target); }), error);
    QCOMPARE(rig.search->Grid(), bound ? target : static_cast<QObject*>(&rig.grid));
    QCOMPARE(rig.search->DataSet(), bound ? static_cast<TDataSet*>(&otherTable) : &rig.table);
    QVERIFY(!rig.search->Active());
    QVERIFY(!wrongKeyPress.event);
}

void IncSearchTest::attachReplacesTheGridsHandler()
{
    Rig rig;
    int earlier = 0;
    // Pushes out the handler that Rig's Attach had put there. Attaching again takes the event back
    // without passing keys on, so earlier stays 0.
    rig.grid.SetOnKeyPress(TKeyPressEvent([&](QObject*, char32_t&) { ++earlier; }));
    rig.search->Attach(&rig.grid);
    rig.search->SetActive(true);
    rig.Type("bl");
    QCOMPARE(earlier, 0);
    QCOMPARE(rig.search->SearchText(), "bl");
}

void IncSearchTest::secondAttachLeavesTheFirstGridBound()
{
    Rig rig;
    TDBGrid second;
    second.SetDataSource(&rig.source);
    // Attach doesn't take its handler off the grid bound before, so that grid's keys still reach
    // the same controller, while Grid() names the new one.
    rig.search->Attach(&second);
    rig.search->SetActive(true);
    rig.Type("b"); // into the first grid
    QCOMPARE(rig.search->SearchText(), "b");
    QCOMPARE(rig.search->Grid(), &second);
}

void IncSearchTest::messagesKeepTheirBig5Length()
{
    Rig rig;
    // Never attached, so it has no data to switch on for; the two Attach calls that follow fail as
    // well, at different checks.
    TIncSearch unattached;
    QObject plain;
    NoKeyPressControl noKeyPress;
    noKeyPress.source = &rig.source;
    const QString notOpen = raisedBy([&] { unattached.SetActive(true); });
    const QString noDataSource = raisedBy([&] { unattached.Attach(&plain); });
    const QString noKeyPressEvent = raisedBy([&] { unattached.Attach(&noKeyPress); });
    QCOMPARE(notOpen, NotOpen);
    QCOMPARE(noDataSource, NoDataSource);
    QCOMPARE(noKeyPressEvent, NoKeyPress);
    // Their size in the code page the messages were first written in (Big5): a changed or
    // look-alike character changes the count.
    QCOMPARE(big5Bytes(notOpen), 25);
    // 18 Chinese characters at two bytes each, 7 for DataSet and 1 for the slash.
    QCOMPARE(big5Bytes(noDataSource), 44);
    // 12 Chinese characters at two bytes each and 10 for OnKeyPress.
    QCOMPARE(big5Bytes(noKeyPressEvent), 34);
}

// A key continues the text if it comes 0 to 1000 ms after the one before; a longer gap or a clock
// set back starts a new text with that key. gaps[0] runs from the switch on to the first key.
void IncSearchTest::gapRule_data()
{
    QTest::addColumn<qint64>("startTime");   // time of day of the switch on, in ms
    QTest::addColumn<QList<qint64>>("gaps"); // before each of the keys "b", "l", "u"
    QTest::addColumn<QString>("text");
    const qint64 noon = 12 * 3600 * 1000;
    const qint64 lateEvening = MillisecondsPerDay - 500;
    QTest::newRow("quick typing") << noon << QList<qint64>{10, 300, 300} << "blu";
    QTest::newRow("999 ms continues") << noon << QList<qint64>{10, 999, 999} << "blu";
    QTest::newRow("exactly 1000 ms continues") << noon << QList<qint64>{10, 1000, 1000} << "blu";
    QTest::newRow("1001 ms starts anew") << noon << QList<qint64>{10, 300, 1001} << "u";
    // The text is still empty, so a long wait before the first key costs nothing.
    QTest::newRow("first key long after switching on")
        << noon << QList<qint64>{5000, 300, 300} << "blu";
    // Starts at 86,399,500 ms; the third key falls at time 200 of the next day, which is still a
    // gap of 300 ms.
    QTest::newRow("quick typing across midnight")
        << lateEvening << QList<qint64>{100, 300, 300} << "blu";
    // The two stamps differ only in the day, so comparing times of day alone would see no gap.
    QTest::newRow("a whole day at the same time of day")
        << noon << QList<qint64>{10, 300, MillisecondsPerDay} << "u";
    QTest::newRow("clock set back") << noon << QList<qint64>{10, 300, -3'600'000} << "u";
    // The step back by 1 ms drops "b" and starts with "l"; "u" follows 300 ms later and continues.
    QTest::newRow("clock set back a little") << noon << QList<qint64>{10, -1, 300} << "lu";
}

void IncSearchTest::gapRule()
{
    QFETCH(qint64, startTime);
    QFETCH(QList<qint64>, gaps);
    QFETCH(QString, text);
    Rig rig;
    now_.Time = static_cast<qint32>(startTime);
    rig.search->SetActive(true);
    const QString keys = "blu";
    for (int i = 0; i < keys.size(); ++i) {
        Advance(gaps[i]);
        // Type sends its characters at one moment, so each key is sent by itself after its gap;
        // the stamp must follow the clock even backwards.
        rig.Type(keys.mid(i, 1));
        QCOMPARE(rig.search->LastKeyStamp(), now_);
    }
    QCOMPARE(rig.search->SearchText(), text);
}

void IncSearchTest::typingWhileOffDoesNothing()
{
    Rig rig;
    // Starts on 'Alpha Works', which doesn't begin with "b", so a search made while off would show
    // as a move.
    rig.grid.setCurrentIndex(rig.grid.model()->index(1, 1));
    rig.Type("bluf");
    QVERIFY(rig.search->SearchText().isEmpty());
    QCOMPARE(rig.search->LastKeyStamp(), TTimeStamp{});
    QCOMPARE(rig.Current(), qint64{1});
}

// Only the change from off to on empties the text and stamps the time; repeating a state or
// switching off leaves both alone.
void IncSearchTest::switching_data()
{
    QTest::addColumn<QList<bool>>("switches"); // SetActive calls after typing "bl" while on
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("text");
    QTest::newRow("on again keeps the text") << QList<bool>{true} << true << "bl";
    QTest::newRow("off keeps the text") << QList<bool>{false} << false << "bl";
    QTest::newRow("off then on empties it") << QList<bool>{false, true} << true << "";
    QTest::newRow("off twice keeps it") << QList<bool>{false, false} << false << "bl";
}

void IncSearchTest::switching()
{
    QFETCH(QList<bool>, switches);
    QFETCH(bool, active);
    QFETCH(QString, text);
    Rig rig;
    rig.search->SetActive(true);
    rig.Type("bl");
    const TTimeStamp typedAt = now_;
    // Separates the two possible stamps: a kept text keeps typedAt, an emptied one has the time of
    // the switch on.
    Advance(5000);
    for (const bool value : switches)
        rig.search->SetActive(value);
    QCOMPARE(rig.search->Active(), active);
    QCOMPARE(rig.search->SearchText(), text);
    QCOMPARE(rig.search->LastKeyStamp(), text.isEmpty() ? now_ : typedAt);
}

void IncSearchTest::switchOnRefusedWithoutOpenData_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("table closed") << "closed";
    QTest::newRow("no data set") << "none";
    QTest::newRow("never attached") << "unattached";
}

// The text is typed and searching switched off first, so that the refused switch on has something
// it could wrongly empty. The data is taken away only afterwards, in one of three ways.
void IncSearchTest::switchOnRefusedWithoutOpenData()
{
    QFETCH(QString, state);
    Rig rig;
    rig.search->SetActive(true);
    rig.Type("bl");
    rig.search->SetActive(false);
    const TTimeStamp typedAt = now_;
    Advance(5000);
    TDataSource empty;
    TDBGrid emptyGrid;
    emptyGrid.SetDataSource(&empty);
    if (state == "closed")
        rig.table.Close();
    else if (state == "none")
        rig.search->Attach(&emptyGrid);
    else
        rig.search = std::make_unique<TIncSearch>();
    QCOMPARE(raisedBy([&] { rig.search->SetActive(true); }), NotOpen);
    QVERIFY(!rig.search->Active());
    if (state != "unattached") {
        QCOMPARE(rig.search->SearchText(), "bl");
        QCOMPARE(rig.search->LastKeyStamp(), typedAt);
    }
}

// Each row starts at startRecord and expects record after the last key. A search runs from the
// top, not from the current record: "b" typed on record 4 finds record 0, not record 6 further
// down. A key that finds nothing leaves the place reached by the one before.
void IncSearchTest::search_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("startRecord");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("record");
    QTest::newRow("first letter") << 1 << 4 << "b" << 0;
    QTest::newRow("case ignored") << 1 << 4 << "BLUF" << 3;
    QTest::newRow("narrows to a later record") << 1 << 0 << "bluf" << 3;
    QTest::newRow("accent folded with its case") << 1 << 0 << "é" << 4;
    QTest::newRow("no match stays put") << 1 << 1 << "blx" << 0;
    QTest::newRow("nothing matches at all") << 1 << 1 << "zz" << 1;
    // As SQL wildcards these would already fit record 0.
    QTest::newRow("wildcards are plain characters") << 1 << 0 << "b%_" << 6;
    QTest::newRow("another column") << 2 << 0 << "ber" << 1;
    // The fourth character is kept in the text, so nothing matches and the record found by "blu"
    // stays.
    QTest::newRow("backspace is appended, not applied") << 1 << 2 << "blu\b" << 0;
    QTest::newRow("a NULL is not found by the label it is shown with") << 1 << 2 << "null" << 2;
}

void IncSearchTest::search()
{
    QFETCH(int, column);
    QFETCH(int, startRecord);
    QFETCH(QString, typed);
    QFETCH(int, record);
    Rig rig;
    rig.grid.setCurrentIndex(rig.grid.model()->index(startRecord, column));
    rig.search->SetActive(true);
    rig.Type(typed);
    QCOMPARE(rig.search->SearchText(), typed);
    QCOMPARE(rig.Current(), qint64{record});
    QCOMPARE(rig.grid.currentIndex().row(), record);
    QCOMPARE(rig.grid.currentIndex().column(), column);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

void IncSearchTest::searchUsesTheCurrentColumn()
{
    Rig rig;
    rig.search->SetActive(true);
    QTest::keyClick(&rig.grid, Qt::Key_Tab); // Company -> City, not a typed character
    QVERIFY(rig.search->SearchText().isEmpty());
    // No company begins with "ly", so reaching record 2, in Lyon, shows that City was searched.
    rig.Type("ly");
    QCOMPARE(rig.Current(), qint64{2});
    QCOMPARE(rig.grid.currentIndex().column(), 2);
}

// Switching on, and moving to another column while on, tell the data set which field the
// coming keys search; nothing is told while searching is off.
void IncSearchTest::searchedColumnIsPreparedWhileOn()
{
    Rig rig;
    QTest::keyClick(&rig.grid, Qt::Key_Right); // Company -> City, while off
    QTest::keyClick(&rig.grid, Qt::Key_Left);
    QCOMPARE(rig.table.prepared, QStringList());
    rig.search->SetActive(true);
    QCOMPARE(rig.table.prepared, QStringList{"Company"});
    QTest::keyClick(&rig.grid, Qt::Key_Right);
    QTest::keyClick(&rig.grid, Qt::Key_Down); // the same column: nothing new
    QCOMPARE(rig.table.prepared, (QStringList{"Company", "City"}));
    rig.search->SetActive(false);
    QTest::keyClick(&rig.grid, Qt::Key_Left);
    QCOMPARE(rig.table.prepared, (QStringList{"Company", "City"}));
}

void IncSearchTest::keyIsLeftUnchanged()
{
    Rig rig;
    rig.search->SetActive(true);
    // The handler gets the key by reference and could alter it, so it is called directly to see
    // the value afterwards.
    char32_t key = U'B';
    rig.search->GridKeyPress(&rig.grid, key);
    QCOMPARE(key, U'B');
}

void IncSearchTest::noCurrentColumnCollectsWithoutSearching()
{
    Rig rig;
    rig.grid.setCurrentIndex(rig.grid.model()->index(1, 1));
    // Clears the current cell but not the table's record, which stays at 1; a search of Company
    // would have moved it to 0.
    rig.grid.setCurrentIndex({});
    rig.search->SetActive(true);
    rig.Type("bl");
    QCOMPARE(rig.search->SearchText(), "bl");
    QCOMPARE(rig.Current(), qint64{1});
}

void IncSearchTest::dataSourceWithoutDataSetCollectsWithoutSearching()
{
    Rig rig;
    rig.search->SetActive(true);
    TDataSource empty;
    TDBGrid emptyGrid;
    emptyGrid.SetDataSource(&empty);
    // Attaching while on keeps searching on: the keys below are still collected, though there is
    // no data set to search.
    rig.search->Attach(&emptyGrid);
    QCOMPARE(rig.search->DataSet(), nullptr);
    QTest::keyClicks(&emptyGrid, "bl");
    QCOMPARE(rig.search->SearchText(), "bl");
    QVERIFY(errors_.isEmpty());
}

void IncSearchTest::keyThatDoesNotConvertReachesTheErrorDisplay()
{
    Rig rig;
    rig.grid.setCurrentIndex(rig.grid.model()->index(2, 0)); // CustNo, an integer
    rig.search->SetActive(true);
    // "x" can't be turned into an integer, so the search raises; the text and the stamp are
    // already updated by then, and the record stays.
    rig.Type("x");
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains("\"x\"") && errors_[0].contains("CustNo"), qPrintable(errors_[0]));
    QCOMPARE(rig.search->SearchText(), "x");
    QCOMPARE(rig.search->LastKeyStamp(), now_);
    QCOMPARE(rig.Current(), qint64{2});
    // The grid goes on working: a key that converts finds its record.
    errors_.clear();
    // Longer than the timeout, so "4" starts a new text instead of making "x4".
    Advance(2000);
    rig.Type("40");
    QCOMPARE(rig.Current(), qint64{3});
}

void IncSearchTest::controlThatIsNoGridReachesTheErrorDisplay()
{
    Rig rig;
    GridLookalike lookalike;
    lookalike.source = &rig.source;
    rig.search->Attach(&lookalike);
    rig.search->SetActive(true);
    char32_t key = U'b';
    // Calling the event directly, not through a widget, lets the exception come back to raisedBy.
    // The character is collected before the raise, so the text holds "b" all the same.
    const QString error = raisedBy([&] { lookalike.event(&lookalike, key); });
    QVERIFY2(error.contains("TDBGrid"), qPrintable(error));
    QCOMPARE(rig.search->SearchText(), "b");
}

// Presses, records, notes and numbers run in step, one entry for each press. For "blu" the matches
// are records 0, 2 and 3 and typing lands on 0, so n, n, n, p, p visits 2, 3, 0, 3, 2 with places
// 2, 3, 1, 3, 2 of 3.
void IncSearchTest::findNextAndPrevious_data()
{
    QTest::addColumn<QString>("typed");
    // 'n' finds the next match, 'p' the previous one.
    QTest::addColumn<QString>("presses");
    QTest::addColumn<QList<qint64>>("records");
    // '.' moved, 'f' went round to the first match, 'l' round to the last, '-' found none.
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QList<qint64>>("numbers"); // the record's place among the matches
    QTest::addColumn<qint64>("count");
    QTest::newRow("every match, round to the first, and back round to the last")
        << "blu"
        << "nnnpp" << QList<qint64>{2, 3, 0, 3, 2} << "..fl." << QList<qint64>{2, 3, 1, 3, 2}
        << qint64{3};
    QTest::newRow("one match goes round to itself")
        << "bluf"
        << "np" << QList<qint64>{3, 3} << "fl" << QList<qint64>{1, 1} << qint64{1};
    QTest::newRow("a folded match")
        << "é"
        << "n" << QList<qint64>{4} << "f" << QList<qint64>{1} << qint64{1};
    QTest::newRow("no match stays")
        << "zz"
        << "np" << QList<qint64>{0, 0} << "--" << QList<qint64>{0, 0} << qint64{0};
}

// With the field's index ready: every find lands where the table's matches say, tells when it
// went round, and knows the record's place among the matches.
void IncSearchTest::findNextAndPrevious()
{
    QFETCH(QString, typed);
    QFETCH(QString, presses);
    QFETCH(QList<qint64>, records);
    QFETCH(QString, notes);
    QFETCH(QList<qint64>, numbers);
    QFETCH(qint64, count);
    Rig rig;
    rig.search->SetActive(true);
    // Company becomes known to the table on switching on, so the wait comes after SetActive.
    QVERIFY(rig.table.Search().WaitForIndex("Company"));
    rig.Type(typed);
    using TFindNote = TIncSearch::TFindNote;
    for (qsizetype i = 0; i < presses.size(); ++i) {
        if (presses[i] == u'n')
            rig.search->FindNext();
        else
            rig.search->FindPrevious();
        QCOMPARE(rig.Current(), records[i]);
        // '.' and '-' both stand for no note; LastSearch tells them apart.
        const TFindNote note = notes[i] == u'f'   ? TFindNote::WrappedToFirst
                               : notes[i] == u'l' ? TFindNote::WrappedToLast
                                                  : TFindNote::None;
        QCOMPARE(rig.search->LastNote(), note);
        QCOMPARE(rig.search->LastSearch(), notes[i] == u'-' ? TIncSearch::TSearchResult::NotFound
                                                            : TIncSearch::TSearchResult::Found);
        if (notes[i] == u'-')
            QCOMPARE(rig.search->MatchPosition(), std::nullopt);
        else
            QCOMPARE(rig.search->MatchPosition(), (TMatchPosition{numbers[i], count}));
        // The grid marks what matched in the found cell, and nothing when nothing was found.
        const QModelIndex cell = rig.grid.model()->index(int(rig.Current()), 1);
        QCOMPARE(cell.data(TDBGridModel::MatchedLengthRole).toInt(),
                 notes[i] == u'-' ? 0 : typed.size());
    }
}

// A find keeps the text and the time of the last key: after a pause it still finds the last
// text, and the next character after that pause starts a new text all the same.
void IncSearchTest::findIsNavigationNotACharacter()
{
    Rig rig;
    rig.search->SetActive(true);
    rig.Type("bl");
    const TTimeStamp typedAt = rig.search->LastKeyStamp();
    // Past the timeout, so a find that restamped the key time would let the later "a" continue the
    // text as "bla".
    Advance(5000);
    rig.search->FindNext();
    QCOMPARE(rig.Current(), qint64{2});
    QCOMPARE(rig.search->SearchText(), "bl");
    QCOMPARE(rig.search->LastKeyStamp().Time, typedAt.Time);
    rig.search->FindNext();
    QCOMPARE(rig.Current(), qint64{3});
    rig.Type("a");
    QCOMPARE(rig.search->SearchText(), "a");
    QCOMPARE(rig.Current(), qint64{1});
}

void IncSearchTest::findWithNothingToFind_data()
{
    QTest::addColumn<bool>("typeFirst");
    QTest::addColumn<bool>("switchOff");
    QTest::addColumn<TIncSearch::TFindNote>("note");
    QTest::newRow("searching off, a text kept from before")
        << true << true << TIncSearch::TFindNote::SearchOff;
    QTest::newRow("nothing typed yet") << false << false << TIncSearch::TFindNote::NoSearchText;
}

// Nothing moves, and the note says why, for whoever shows it.
void IncSearchTest::findWithNothingToFind()
{
    QFETCH(bool, typeFirst);
    QFETCH(bool, switchOff);
    QFETCH(TIncSearch::TFindNote, note);
    Rig rig;
    int changes = 0;
    rig.search->SetOnChange(TIncSearchEvent([&](TIncSearch*) { ++changes; }));
    rig.search->SetActive(true);
    if (typeFirst)
        rig.Type("blu");
    if (switchOff)
        rig.search->SetActive(false);
    const qint64 before = rig.Current();
    // Taken after the typing and switching, which report changes too; a find that goes nowhere
    // must still report once.
    const int changesBefore = changes;
    rig.search->FindNext();
    QCOMPARE(rig.Current(), before);
    QCOMPARE(rig.search->LastNote(), note);
    QCOMPARE(changes, changesBefore + 1);
    rig.search->FindPrevious();
    QCOMPARE(rig.Current(), before);
}

void IncSearchTest::onChangeReportsEverySwitchAndKey()
{
    Rig rig;
    QStringList seen;
    // The state is read from sender inside the event, so it must be complete by the time the
    // change is reported.
    rig.search->SetOnChange(TIncSearchEvent([&](TIncSearch* sender) {
        // Indexed by the value of TSearchResult, so the order of the names must follow that
        // enumeration.
        static const QStringList results{"not searched", "found", "not found"};
        seen << QStringLiteral("%1 \"%2\" %3")
                    .arg(sender->Active() ? "on" : "off", sender->SearchText(),
                         results[int(sender->LastSearch())]);
    }));
    rig.Type("b");               // off: no change
    rig.search->SetActive(true); // on
    rig.search->SetActive(true); // no change
    rig.Type("bl");
    rig.Type("x");
    rig.grid.setCurrentIndex(rig.grid.model()->index(0, 0)); // CustNo, an integer
    Advance(2000);
    rig.Type("x"); // the search raises, after the change is reported
    rig.search->SetActive(false);
    // Six entries: the switch on, one for each of the three characters typed over Company, one for
    // the "x" on CustNo that raised, and the switch off.
    const QStringList expected{
        "on \"\" not searched", "on \"b\" found",        "on \"bl\" found",
        "on \"blx\" not found", "on \"x\" not searched", "off \"x\" not searched",
    };
    QCOMPARE(seen, expected);
    QCOMPARE(errors_.size(), 1);
}

void IncSearchTest::destroyedGridReadsAsNone()
{
    Rig rig;
    auto grid = std::make_unique<TDBGrid>();
    grid->SetDataSource(&rig.source);
    rig.search->Attach(grid.get());
    rig.search->SetActive(true);
    // The controller now has no grid, but the rig's grid still holds its handler. Keys are
    // collected and nothing is searched, so the record stays 0 where "bluf" would have found 3.
    grid.reset();
    QCOMPARE(rig.search->Grid(), nullptr);
    rig.Type("bluf"); // the first grid still delivers keys
    QCOMPARE(rig.search->SearchText(), "bluf");
    QCOMPARE(rig.Current(), qint64{0});
    QVERIFY(errors_.isEmpty());
}

void IncSearchTest::destroyedDataSetReadsAsNone()
{
    // Source, grid and controller outlive the table in the inner scope. Searching is switched on
    // while the table is open, since it would be refused later.
    TDataSource source;
    TDBGrid grid;
    grid.SetDataSource(&source);
    TIncSearch search;
    {
        TTable table;
        table.setProperty("DatabaseName", SqliteFixture::Alias);
        table.setProperty("TableName", "customer.db");
        table.Open();
        source.SetDataSet(&table);
        search.Attach(&grid);
        search.SetActive(true);
    }
    QCOMPARE(search.DataSet(), nullptr);
    QTest::keyClicks(&grid, "bl");
    QCOMPARE(search.SearchText(), "bl");
    QVERIFY(errors_.isEmpty());
}

void IncSearchTest::destroyedControllerLeavesAHarmlessHandler()
{
    Rig rig;
    rig.search->SetActive(true);
    rig.grid.setCurrentIndex(rig.grid.model()->index(1, 1));
    // The grid keeps its handler after the controller is gone; its keys must then do nothing,
    // where a live search would have left record 1 on the first "b".
    rig.search.reset();
    rig.Type("bluf");
    QCOMPARE(rig.Current(), qint64{1});
    QVERIFY(errors_.isEmpty());
}

QTEST_MAIN(IncSearchTest)
#include "tst_incsearch.moc"
