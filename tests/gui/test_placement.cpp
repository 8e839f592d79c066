// The window placement kept between runs: the stored text's form, where the window comes
// back, the maximized flag, texts that are not ten integers, and the show state, which comes
// from how the program was started and not from the store.
#include <QScreen>
#include <QTest>

#include "frame/windowplacement.h"
#include "guitests.h"
#include "guitestutil.h"

namespace QTest {
// Lets QCOMPARE print a mismatched WindowPlacement in its stored written form; QTest frees the
// returned string with delete[], which matches the allocation qstrdup makes.
template <>
inline char* toString(const qar::WindowPlacement& p) {
    return qstrdup(qar::FormatWindowPlacement(p).c_str());
}
}  // namespace QTest

namespace guitest {

namespace {

// Reads back what closing the window wrote. An unreadable text is reported and comes back with
// flags and showCmd of -99, so the comparison that follows fails and shows a value the code never
// stores.
qar::WindowPlacement Stored(qar::SettingsStore& store) {
    const std::string text = store.ReadString("Settings", "WindowPos", "");
    const std::optional<qar::WindowPlacement> p = qar::ParseWindowPlacement(text);
    if (!p)
        qWarning("stored placement \"%s\" does not read", text.c_str());
    return p.value_or(qar::WindowPlacement{-99, -99});
}

}  // namespace

class TestPlacement : public QObject {
    Q_OBJECT

private slots:
    void init() { m_store = std::make_unique<TempStore>(); }
    // The app goes before the store it was started on, because closing the window writes WindowPos
    // into that store.
    void cleanup() {
        LeaveTempFolders();
        m_app.reset();
        m_store.reset();
    }

    // Ten colon-separated integers, each read with an optional sign and a 0x or 0 prefix for base.
    // For example "0X1f" reads 31, "0xaB" reads 171 and "-017" reads -15. A field must be followed
    // directly by a colon, but text after the tenth field is dropped: "0500800" stops at the 8 and
    // reads octal 0500, which is 320.
    void parsing_data() {
        // What a text reads as, in the written form; empty when it gives no placement.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reads");
        const QString none;
        QTest::newRow("written form")
            << U("2:3:-1:-1:-8:-8:10:20:650:500") << U("2:3:-1:-1:-8:-8:10:20:650:500");
        QTest::newRow("blanks and signs before numbers")
            << U("0: 1: -1:-1:+7:-1:\t1:\n2:3:4") << U("0:1:-1:-1:7:-1:1:2:3:4");
        QTest::newRow("hexadecimal")
            << U("0x10:1:-0x1:-1:-1:-1:0X1f:20:0xaB:500") << U("16:1:-1:-1:-1:-1:31:20:171:500");
        QTest::newRow("octal") << U("010:1:-1:-1:-1:-1:0:20:-017:500")
                               << U("8:1:-1:-1:-1:-1:0:20:-15:500");
        QTest::newRow("bare 0x") << U("0x:1:-1:-1:-1:-1:10:20:650:500")
                                 << U("0:1:-1:-1:-1:-1:10:20:650:500");
        QTest::newRow("8 ends an octal tenth")
            << U("0:1:-1:-1:-1:-1:10:20:650:0500800") << U("0:1:-1:-1:-1:-1:10:20:650:320");
        QTest::newRow("trailing text")
            << U("0:1:-1:-1:-1:-1:10:20:650:500x") << U("0:1:-1:-1:-1:-1:10:20:650:500");
        QTest::newRow("eleven") << U("0:1:-1:-1:-1:-1:10:20:650:500:7")
                                << U("0:1:-1:-1:-1:-1:10:20:650:500");
        QTest::newRow("int limits") << U("-2147483648:2147483647:0:0:0:0:0:0:0:0")
                                    << U("-2147483648:2147483647:0:0:0:0:0:0:0:0");
        // Each row from here gives no placement: a field is missing, empty or not a number, or it
        // falls outside int.
        QTest::newRow("nine") << U("0:1:-1:-1:-1:-1:10:20:650") << none;
        QTest::newRow("nine and a colon") << U("0:1:-1:-1:-1:-1:10:20:650:") << none;
        QTest::newRow("empty") << QString() << none;
        QTest::newRow("words") << U("a:b:c:d:e:f:g:h:i:j") << none;
        QTest::newRow("commas") << U("0,1,-1,-1,-1,-1,10,20,650,500") << none;
        QTest::newRow("blank before a colon") << U("0 :1:-1:-1:-1:-1:10:20:650:500") << none;
        QTest::newRow("8 ends an octal field") << U("0:1:-1:-1:08:-1:10:20:650:500") << none;
        QTest::newRow("blank after a sign") << U("0:1:- 1:-1:-1:-1:10:20:650:500") << none;
        QTest::newRow("too big") << U("0:1:-1:-1:-1:-1:10:20:650:99999999999") << none;
        QTest::newRow("just past int") << U("0:1:-1:-1:-1:-1:10:20:650:2147483648") << none;
        QTest::newRow("hex past int") << U("0:1:-1:-1:-1:-1:10:20:650:0x100000000") << none;
        QTest::newRow("empty field") << U("0:1::-1:-1:-1:10:20:650:500") << none;
    }
    // A row reads as a placement exactly when "reads" is non-empty, and formatting that placement
    // must give "reads" back, so the formatter's output is checked as the one written form.
    void parsing() {
        QFETCH(QString, text);
        QFETCH(QString, reads);
        const std::optional<qar::WindowPlacement> p = qar::ParseWindowPlacement(text.toStdString());
        QCOMPARE(p.has_value(), !reads.isEmpty());
        if (p)
            QCOMPARE(qar::FormatWindowPlacement(*p), reads.toStdString());
    }

    // Negative fields keep their minus sign, with no padding or blanks between fields.
    void formatIsTenIntegers() {
        qar::WindowPlacement p{2, 3, -1, -1, -8, -8, -10, 20, 650, 500};
        QCOMPARE(qar::FormatWindowPlacement(p), std::string("2:3:-1:-1:-8:-8:-10:20:650:500"));
    }

    // Right and bottom are exclusive, so 40:50:760:530 becomes a 720 by 480 window. Saving 60,70
    // and 700 by 400 writes right 60+700=760 and bottom 70+400=470.
    void restoredAndSavedNormal() {
        m_store->store().WriteString("Settings", "WindowPos", "0:1:-1:-1:-1:-1:40:50:760:530");
        Start({});
        QCOMPARE(m_app->frame()->geometry(), QRect(40, 50, 720, 480));
        QVERIFY(!m_app->frame()->isMaximized());
        m_app->frame()->setGeometry(60, 70, 700, 400);
        QVERIFY(m_app->frame()->close());
        const qar::WindowPlacement p = Stored(m_store->store());
        QCOMPARE(p, (qar::WindowPlacement{0, 1, -1, -1, -1, -1, 60, 70, 760, 470}));
    }

    // A maximized close stores flags 2 and showCmd 3 together with the normal rectangle.
    // Subtracting 1 turns the exclusive right and bottom into QRect's inclusive corner.
    void maximizedIsStoredWithFlagTwoAndItsNormalRectangle() {
        m_store->store().WriteString("Settings", "WindowPos", "0:1:-1:-1:-1:-1:40:50:760:530");
        Start({});
        m_app->frame()->showMaximized();
        QTRY_VERIFY(m_app->frame()->isMaximized());
        QVERIFY(m_app->frame()->close());
        const qar::WindowPlacement p = Stored(m_store->store());
        QCOMPARE(p.flags, 2);
        QCOMPARE(p.showCmd, 3);
        QCOMPARE(QRect(QPoint(p.left, p.top), QPoint(p.right - 1, p.bottom - 1)),
                 QRect(40, 50, 720, 480));
    }

    // The stored 2:3 sets neither the start state nor a maximized window. Only the command line
    // does that, and a stored maximized flag only matters for what a minimized start restores to.
    void showStateComesFromTheStartNotTheStore() {
        // Stored maximized; started plainly: a normal window in the stored normal place.
        m_store->store().WriteString("Settings", "WindowPos", "2:3:-1:-1:-1:-1:40:50:760:530");
        Start({});
        QVERIFY(!m_app->frame()->isMaximized());
        QCOMPARE(m_app->frame()->geometry(), QRect(40, 50, 720, 480));
        m_app.reset();
        // Stored normal; started maximized.
        m_store->store().WriteString("Settings", "WindowPos", "0:1:-1:-1:-1:-1:40:50:760:530");
        Start({"qar", "-showmaximized"});
        QTRY_VERIFY(m_app->frame()->isMaximized());
        m_app.reset();
        // Started minimized after a maximized close: it will come back maximized.
        m_store->store().WriteString("Settings", "WindowPos", "2:3:-1:-1:-1:-1:40:50:760:530");
        Start({"qar", "-showminimized"});
        QVERIFY(m_app->frame()->windowState().testFlag(Qt::WindowMinimized));
        QVERIFY(m_app->frame()->windowState().testFlag(Qt::WindowMaximized));
    }

    // No arguments, or a file name alone, give Normal. The pair -showmaximized then -shownormal
    // also reads as Normal.
    void startArguments() {
        using qar::StartShow;
        QCOMPARE(qar::StartShowFromArguments({}), StartShow::Normal);
        QCOMPARE(qar::StartShowFromArguments({"qar", "-showmaximized"}), StartShow::Maximized);
        QCOMPARE(qar::StartShowFromArguments({"qar", "-showminimized"}), StartShow::Minimized);
        QCOMPARE(qar::StartShowFromArguments({"-showmaximized", "-shownormal"}), StartShow::Normal);
        QCOMPARE(qar::StartShowFromArguments({"qar", "song.wav"}), StartShow::Normal);
    }

    // Each malformed text is tried in a store of its own: nine fields, a bare minus, no colons,
    // and commas. In every case the window must open where it opens with nothing stored, and not
    // maximized.
    void malformedTextIsIgnored() {
        // Where the window goes without a stored placement is the reference.
        Start({});
        const QRect byDefault = m_app->frame()->geometry();
        m_app.reset();
        for (const char* text : {"1:1:-1:-1:-1:-1:40:50:560", "0:1:-1:-1:-1:-1:40:50:760:-",
                                 "garbage", "40,50,560,430"}) {
            TempStore store;
            store.store().WriteString("Settings", "WindowPos", text);
            StartedApp app(store.store());
            QVERIFY2(app.frame()->geometry() == byDefault, text);
            QVERIFY2(!app.frame()->isMaximized(), text);
        }
    }

    // A rectangle far off every screen is moved onto the primary screen's available area but keeps
    // its stored size: 30700-30000 by 30300-30000, which is 700 by 300.
    void placementOffEveryScreenComesBack() {
        m_store->store().WriteString("Settings", "WindowPos",
                                     "0:1:-1:-1:-1:-1:30000:30000:30700:30300");
        Start({});
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(screen.intersects(m_app->frame()->geometry()));
        QCOMPARE(m_app->frame()->geometry().size(), QSize(700, 300));
    }

private:
    // Settle runs before any test reads geometry or window state.
    void Start(const std::vector<std::string>& arguments) {
        m_app = std::make_unique<StartedApp>(m_store->store(), qar::FrameOptions{}, arguments);
        Settle();
    }

    // Declared ahead of m_app, so on destruction the app is still torn down before the store it
    // writes to.
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<StartedApp> m_app;
};

// Hands the caller a fresh test object on each call.
QObject* MakeTestPlacement() {
    return new TestPlacement;
}

}  // namespace guitest

#include "test_placement.moc"
