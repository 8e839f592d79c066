// The file list as the user sees it: columns and their widths, the whole-row highlight, the
// check boxes, shortened texts, sorting on header clicks, the current row, and what a screen
// reader is told about each row.
#include <algorithm>
#include <filesystem>

#include <QAccessible>
#include <QAccessibleTableCellInterface>
#include <QCheckBox>
#include <QCommonStyle>
#include <QHeaderView>
#include <QImage>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyleOptionHeader>
#include <QTest>

#include "guitests.h"
#include "guitestutil.h"
#include "listview/celldelegate.h"
#include "res/ids.h"
#include "view/filelistmodel.h"

namespace guitest {

namespace fs = std::filesystem;
using qar::CellDelegate;

class TestFileList : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_tmp = std::make_unique<testutil::TempDir>();
        m_store = std::make_unique<TempStore>();
        m_src = m_tmp->file("src");
        fs::create_directories(m_src);
        m_store->store().WriteString("Path", "WavFileDir", m_src);
        m_store->store().WriteInt("Path", "samedir", 1);
    }
    void cleanup() {
        LeaveTempFolders();
        m_app.reset();
        m_store.reset();
        m_tmp.reset();
    }

    void columnsAndTheirWidths() {
        Start();
        qar::CQarView* view = m_app->view();
        const char* headers[] = {"Wave File Name", "Info", "Size", "Date",
                                 "MP3 File Name",  "Size", "Date"};
        const int widths[] = {180, 100, 50, 95, 150, 50};
        const Qt::Alignment align[] = {Qt::AlignLeft, Qt::AlignLeft,  Qt::AlignRight, Qt::AlignLeft,
                                       Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft};
        QCOMPARE(view->model()->columnCount(), 7);
        for (int c = 0; c < 7; ++c) {
            QCOMPARE(view->model()->headerData(c, Qt::Horizontal).toString(), U(headers[c]));
            QCOMPARE(qar::FileListModel::ColumnAlignment(c), align[c]);
        }
        // An empty folder: no rows, the widths as they were.
        QCOMPARE(view->model()->rowCount(), 0);
        for (int c = 0; c < 6; ++c)
            QCOMPARE(view->columnWidth(c), widths[c]);
        const int lastWidth = view->columnWidth(6);
        QVERIFY(lastWidth >= 95);

        // With rows, columns 0 to 5 fit their widest cell exactly: every text whole, and one
        // pixel less shortens one. The header text does not count ("Wave File Name" is wider
        // than "a.wav"). Column 6 keeps its width.
        testutil::WriteWav(m_src + "/a.wav");
        testutil::WriteWav(m_src + "/bb.wav");
        testutil::WriteFile(m_src + "/a.mp3", std::string(3000, 'x'));
        Refresh();
        QCOMPARE(view->model()->rowCount(), 2);
        QVERIFY(view->columnWidth(0) < view->fontMetrics().horizontalAdvance(U(headers[0])));
        for (int c = 0; c < 6; ++c) {
            QVERIFY2(AllWhole(c), qPrintable(QString::number(c)));
            const int fitted = view->columnWidth(c);
            view->setColumnWidth(c, fitted - 1);
            QVERIFY2(!AllWhole(c), qPrintable(QString::number(c)));
            view->setColumnWidth(c, fitted);
        }
        QCOMPARE(view->columnWidth(6), lastWidth);

        // Back to an empty folder: the fitted widths stay.
        const int nameWidth = view->columnWidth(0);
        fs::remove(m_src + "/a.wav");
        fs::remove(m_src + "/bb.wav");
        Refresh();
        QCOMPARE(view->model()->rowCount(), 0);
        QCOMPARE(view->columnWidth(0), nameWidth);
    }

    void shortening_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("extra");  // width beyond text + margin
        QTest::addColumn<QString>("shown");
        QTest::newRow("exactly fits") << U("12345K") << 0 << U("12345K");
        QTest::newRow("one pixel short") << U("12345K") << -1 << U("");
        QTest::newRow("empty") << U("") << -100 << U("");
        QTest::newRow("one character") << U("W") << -100 << U("W...");
    }
    void shortening() {
        QFETCH(QString, text);
        QFETCH(int, extra);
        QFETCH(QString, shown);
        const QFontMetrics fm(QApplication::font());
        const int width = fm.horizontalAdvance(text) + CellDelegate::kCellMargin + extra;
        const QString result =
            CellDelegate::ShortenToFit(fm, text, width, CellDelegate::kCellMargin);
        if (!shown.isEmpty() || text.isEmpty()) {
            QCOMPARE(result, shown);
            return;
        }
        // Shortened: a true prefix with "..." that fits, and one more character would not.
        QVERIFY(result.endsWith(U("...")));
        const QString prefix = result.chopped(3);
        QVERIFY(!prefix.isEmpty() && text.startsWith(prefix) && prefix.size() < text.size());
        QVERIFY(fm.horizontalAdvance(result) + CellDelegate::kCellMargin <= width);
        QVERIFY(fm.horizontalAdvance(text.left(prefix.size() + 1) + U("...")) +
                    CellDelegate::kCellMargin >
                width);
    }

    void shorteningKeepsCharactersWhole() {
        // Japanese, a combining sound mark (か + ゙) and an emoji outside the BMP: no cut may
        // split one of them, whatever the width.
        const QString text = U("録音テイク") + QString(QChar(0x304B)) + QChar(0x3099) +
                             QString::fromUcs4(U"\U0001F3B5") + U("ライブ音源.wav");
        const QFontMetrics fm(QApplication::font());
        for (int width = 0; width < fm.horizontalAdvance(text) + 20; ++width) {
            const QString r =
                CellDelegate::ShortenToFit(fm, text, width, CellDelegate::kLabelMargin);
            if (r == text)
                continue;
            const QString prefix = r.chopped(3);
            QVERIFY(text.startsWith(prefix));
            QVERIFY2(!prefix.back().isHighSurrogate(), qPrintable(r));
            QVERIFY2(text.at(prefix.size()) != QChar(0x3099), qPrintable(r));
            QVERIFY2(!text.at(prefix.size()).isLowSurrogate(), qPrintable(r));
        }
    }

    void shortenedCellsAreLeftAligned() {
        testutil::WriteWav(m_src + "/a.wav");
        Start();
        qar::CQarView* view = m_app->view();
        const QModelIndex size = view->model()->index(0, qar::kColWavSize);
        QCOMPARE(view->DisplayedCell(size).alignment, Qt::AlignRight);
        view->setColumnWidth(qar::kColWavSize, 14);
        const auto shown = view->DisplayedCell(size);
        QVERIFY(shown.text.endsWith(U("...")));
        QCOMPARE(shown.alignment, Qt::AlignLeft);
    }

    void narrowHeadersEndWithDots() {
        // A column narrower than its heading shows the heading cut at a whole character with
        // "...", as its cells are, not clipped mid-word. What the header paints is read from
        // the header's own style, whose drawing is handed on to a base that records it.
        struct Recorder : QCommonStyle {
            mutable QStringList labels;
            void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const override {
                if (const auto* h = qstyleoption_cast<const QStyleOptionHeader*>(option);
                    h && element == CE_HeaderLabel)
                    labels << h->text;
                QCommonStyle::drawControl(element, option, painter, widget);
            }
        };
        testutil::WriteWav(m_src + "/a.wav");
        Start();
        QHeaderView* header = m_app->view()->header();
        auto* style = qobject_cast<QProxyStyle*>(header->style());
        QVERIFY(style);
        auto* recorder = new Recorder;
        style->setBaseStyle(recorder);
        const QString name =
            m_app->view()->model()->headerData(qar::kColMp3Name, Qt::Horizontal).toString();
        m_app->view()->setColumnWidth(qar::kColMp3Name,
                                      header->fontMetrics().horizontalAdvance(name) / 2);
        header->grab();
        // "MP3..." (however much fits), and no other form of that heading.
        const auto isMp3Heading = [&](const QString& l) {
            return l.endsWith(U("...")) && l.size() > 3 && name.startsWith(l.chopped(3));
        };
        QVERIFY2(std::count_if(recorder->labels.begin(), recorder->labels.end(), isMp3Heading) == 1,
                 qPrintable(recorder->labels.join(U("|"))));
        QVERIFY(!recorder->labels.contains(name));
    }

    void highlightAndCheckBoxesAsDrawn() {
        testutil::WriteWav(m_src + "/a.wav");
        testutil::WriteWav(m_src + "/b.wav");
        Start();
        qar::CQarView* view = m_app->view();
        view->Model()->SetMark(1, qar::kMarkMarked);
        view->selectionModel()->select(
            view->model()->index(0, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const QColor highlight = view->palette().color(QPalette::Inactive, QPalette::Highlight);
        const QColor base = view->palette().color(QPalette::Inactive, QPalette::Base);
        view->clearFocus();
        for (int width : {900, 1300}) {
            // The columns end well before the window's edge, at either width.
            m_app->frame()->resize(width, 500);
            Settle();
            QImage image = view->viewport()->grab().toImage();
            const QRect row0 = view->visualRect(view->model()->index(0, 0));
            const QRect row1 = view->visualRect(view->model()->index(1, 0));
            const int lastEnd = view->header()->sectionViewportPosition(6) + view->columnWidth(6);
            QVERIFY(lastEnd < image.width() - 20);
            const int edge = image.width() - 2;
            QCOMPARE(image.pixelColor(edge, row0.center().y()), highlight);
            QCOMPARE(image.pixelColor(edge, row1.center().y()), base);
            QCOMPARE(image.pixelColor(0, row0.center().y()), base);  // left of the band
            // The check box sits at the row's left, outside the band: the unmarked box of row 0
            // is white inside, the marked box of row 1 carries its black tick there.
            const int boxTop0 = row0.top() + (row0.height() - 16) / 2;
            const int boxTop1 = row1.top() + (row1.height() - 16) / 2;
            QCOMPARE(TickPixels(image, 0, boxTop0), 0);
            QVERIFY(TickPixels(image, 0, boxTop1) >= 15);
            QCOMPARE(image.pixelColor(7, boxTop0 + 7), QColor(Qt::white));
        }
    }

    void headerClicksSort() {
        fs::create_directories(m_src + "/live");
        testutil::WriteWav(m_src + "/take1.wav");
        testutil::WriteWav(m_src + "/live/b.wav");
        testutil::WriteWav(m_src + "/Alpha.wav", Frames(44100 * 3));
        m_store->store().WriteInt("Path", "subdir", 1);
        Start();
        const QStringList byNameUp = {U("Alpha.wav"), U("take1.wav"), U("../live/b.wav")};
        const QStringList byNameDown = {U("take1.wav"), U("Alpha.wav"), U("../live/b.wav")};
        const QStringList scanOrder = Names();
        // Name, "Info", name: ascending both times, for "Info" sorts nothing but flips the
        // one direction flag.
        ClickHeader(0);
        QCOMPARE(Names(), byNameUp);
        ClickHeader(1);
        QCOMPARE(Names(), byNameUp);
        ClickHeader(0);
        QCOMPARE(Names(), byNameUp);
        ClickHeader(0);
        QCOMPARE(Names(), byNameDown);
        ClickHeader(5);  // the MP3 size: nothing, but the flag flips
        QCOMPARE(Names(), byNameDown);
        ClickHeader(0);
        QCOMPARE(Names(), byNameDown);
        ClickHeader(2);  // size, ascending: the three-second file last
        QCOMPARE(Names().last(), U("Alpha.wav"));
        // The marks and the selection go with their rows.
        m_app->view()->Model()->SetMark(2, qar::kMarkMarked);
        const QString marked = Names().at(2);
        SelectRow(2);
        ClickHeader(0);
        const int now = int(Names().indexOf(marked));
        QCOMPARE(m_app->view()->Model()->Mark(now), qar::kMarkMarked);
        QVERIFY(m_app->view()->selectionModel()->isRowSelected(now, {}));
        // A refresh brings the scan order back, all unmarked.
        Refresh();
        QCOMPARE(Names(), scanOrder);
    }

    void marksAreCheckStatesAScreenReaderReads() {
        testutil::WriteWav(m_src + "/a.wav");
        testutil::WriteWav(m_src + "/b.wav");
        Start();
        qar::CQarView* view = m_app->view();
        view->Model()->SetMark(1, qar::kMarkMarked);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        QVERIFY(list && list->tableInterface());
        for (int row : {0, 1}) {
            QAccessibleInterface* cell = list->tableInterface()->cellAt(row, 0);
            QVERIFY(cell);
            QVERIFY(cell->state().checkable);
            QCOMPARE(bool(cell->state().checked), row == 1);
            QCOMPARE(cell->text(QAccessible::Name), row == 0 ? U("a.wav") : U("b.wav"));
            QAccessibleInterface* info = list->tableInterface()->cellAt(row, 1);
            QCOMPARE(info->text(QAccessible::Name), U("44K 16bit stereo"));
        }
        // Ticking through the model (as an assistive tool does) is a mark like any other.
        QVERIFY(
            view->model()->setData(view->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(view->Rows()[0].mark, qar::kMarkMarked);
    }

    void currentRowIsTheRowLastDrawnHighlighted() {
        for (const char* n : {"a.wav", "b.wav", "c.wav"})
            testutil::WriteWav(m_src + "/" + n);
        Start();
        qar::CQarView* view = m_app->view();
        qar::g_currentRow = -1;
        SelectRow(1);
        view->viewport()->repaint();
        QCOMPARE(qar::g_currentRow, 1);
        // Two rows selected: the one drawn last, the lower one.
        view->selectionModel()->select(view->model()->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->viewport()->repaint();
        QCOMPARE(qar::g_currentRow, 2);
        // A refresh leaves the selection empty and the recorded row as it was.
        Refresh();
        view->viewport()->repaint();
        QCOMPARE(qar::g_currentRow, 2);
    }

    void mp3NamedInAnotherCaseIsTheRowsMp3() {
        // Take1.MP3 beside Take1.WAV is its MP3, as on a file system that ignores case: shown
        // as named on disk, and the path the commands use, so encoding replaces it.
        testutil::WriteWav(m_src + "/Take1.WAV");
        testutil::WriteFile(m_src + "/Take1.MP3", std::string(2048, 'x'));
        Start();
        QCOMPARE(m_app->view()->Rows()[0].Text(qar::kColMp3Name), std::string("Take1.MP3"));
        QCOMPARE(m_app->view()->Rows()[0].Text(qar::kColMp3Size), std::string("2K"));
        QCOMPARE(m_app->view()->GetMp3Path("Take1.WAV"), m_src + "/Take1.MP3");
    }

    void startsWithDropsAcceptedAndTheSwitchesShown() {
        m_store->store().WriteInt("Path", "subdir", 1);
        m_store->store().WriteInt("Path", "samedir", 0);
        testutil::WriteWav(m_src + "/a.wav");
        Start();
        QVERIFY(m_app->view()->acceptDrops());
        QVERIFY(MainControl<QCheckBox>(m_app->frame(), qar::IDC_SUBDIR)->isChecked());
        QVERIFY(!MainControl<QCheckBox>(m_app->frame(), qar::IDC_SAMEDIR)->isChecked());
        QVERIFY(MainControl<QLineEdit>(m_app->frame(), qar::ID_MP3_DIR_EDIT)->isEnabled());
        QCOMPARE(m_app->view()->Rows().size(), std::size_t(1));  // listed at start
    }

private:
    void Start() {
        m_app = std::make_unique<StartedApp>(m_store->store());
        Settle();
    }
    void Refresh() {
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_VIEW_REFRESH));
        Settle();
    }
    void SelectRow(int row) {
        qar::CQarView* view = m_app->view();
        view->selectionModel()->select(
            view->model()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    bool AllWhole(int column) {
        qar::CQarView* view = m_app->view();
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            const QModelIndex i = view->model()->index(r, column);
            if (view->DisplayedCell(i).text != i.data().toString())
                return false;
        }
        return true;
    }
    QStringList Names() {
        QStringList names;
        for (const qar::FileRow& r : m_app->view()->Rows())
            names << Q(r.name);
        return names;
    }
    void ClickHeader(int column) {
        QHeaderView* header = m_app->view()->header();
        // Alternate sides of the middle, so that quick clicks are not taken for a double-click.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2 +
                      (++m_clicks % 2 ? 12 : -12);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        Settle();
    }
    // Black pixels inside the check box's white square (the tick), the box at (x, top).
    static int TickPixels(const QImage& image, int x, int top) {
        int n = 0;
        for (int y = top + 3; y <= top + 11; ++y)
            for (int i = x + 3; i <= x + 11; ++i)
                n += image.pixelColor(i, y) == QColor(Qt::black);
        return n;
    }
    static testutil::WavSpec Frames(long frames) {
        testutil::WavSpec spec;
        spec.frames = frames;
        return spec;
    }

    std::unique_ptr<testutil::TempDir> m_tmp;
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<StartedApp> m_app;
    std::string m_src;
    int m_clicks = 0;
};

QObject* MakeTestFileList() {
    return new TestFileList;
}

}  // namespace guitest

#include "test_filelist.moc"
