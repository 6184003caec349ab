/*
 * Checks the main window against a fixed description: its frame, widget positions, first captions,
 * tab order, the question on close, opened links, the progress label's wrapping and the template
 * box's shortened names. initTestCase sets up shared overrides once: a temporary program folder, a
 * test server that answers every GET with an empty page, settings that point the hosts at example
 * names, and a browser opener that records each address into m_opened. Each test then gets a new
 * FormMain and a default No answer to any question. cleanup closes the window by program, so no
 * question is asked, and then drops the window before the answer override.
 */
#include "backup/beforedecoration.h"
#include "decoration/sequence.h"
#include "download/down.h"
#include "shell/formmain.h"
#include "shell/templatebox.h"
#include "shell/wholetextlabel.h"
#include "site/steps.h"
#include "support/controls.h"
#include "support/overrides.h"
#include "support/testserver.h"
#include "toolkit/clicklabel.h"
#include "toolkit/messagebox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::control;
using toolkit::MessageBox;

class TestFormMain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The program quits with its window; the tests close and reopen windows.
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_folder.isValid());
        // No skin engine in this folder: the plain look, so the geometry is Qt's alone.
        m_programFolder.emplace(m_folder.path());

        // Any path gets an empty HTML page, so whatever the window fetches from the template
        // service finds no data.
        m_service.server.Get(
            ".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/html"); });
        m_service.start();
        toolkit::Settings& settings = m_settings.emplace(toolkit::Settings::defaults()).settings();
        // The help link is built from this host; linksOpenInTheBrowser expects it in the address
        // it records.
        settings.templateServiceHost = u"help.example.com:8080"_s;
        settings.templateServiceApiPort = m_service.port();
        settings.designerDirectoryHost = u"designers.example.com"_s;
        // These two values make up the designer directory address that Command5 opens.
        settings.makerDesignerNumber = u"4711"_s;
        settings.forumHost = u"forum.example.com:81"_s;
        // Nothing is launched; the tests compare the recorded addresses instead.
        m_opener.emplace([this](const QUrl& url) { m_opened.append(url.toString()); });
    }

    void cleanupTestCase()
    {
        // Torn down in the reverse order of their setup in initTestCase.
        m_opener.reset();
        m_settings.reset();
        m_programFolder.reset();
    }

    void init()
    {
        m_opened.clear();
        // No is the default, so a question raised by accident leaves the window open rather than
        // closing it.
        m_answers.emplace(MessageBox::AnswerNo);
        m_form.emplace();
    }

    void cleanup()
    {
        // closeByProgram closes without asking, so teardown never waits on a question.
        if (m_form)
            m_form->closeByProgram();
        m_form.reset();
        // Reset after the window, so that the answer override still holds while the window is
        // being destroyed.
        m_answers.reset();
    }

    void windowFrame()
    {
        FormMain& form = *m_form;
        QCOMPARE(form.windowTitle(), u"Ordalo淘宝一键装修系统"_s);
        // The window has no maximize button, but its maximum size is left unbounded.
        QCOMPARE(form.size(), QSize(764, 660));
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(form.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)); // sizable
        const QList<QSize> sizes = form.windowIcon().availableSizes();
        for (const QSize s : {QSize(16, 16), QSize(32, 32), QSize(48, 48)})
            QVERIFY(sizes.contains(s));
    }

    // Positions are twips / 15, relative to the containing frame.
    void layoutFollowsTheTwipsTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        // For example, 120 twips / 15 = 8 px for x and y, and 5175 twips / 15 = 345 px for the
        // width.
        QTest::newRow("Frame1") << u"Frame1"_s << QRect(8, 8, 345, 249);
        QTest::newRow("Option1_2") << u"Option1_2"_s << QRect(128, 24, 73, 17);
        QTest::newRow("Combo1_3") << u"Combo1_3"_s << QRect(224, 48, 89, 20);
        QTest::newRow("UseCount") << u"UseCount"_s << QRect(99, 80, 30, 17);
        QTest::newRow("ShopUrl") << u"ShopUrl"_s << QRect(99, 136, 214, 17);
        QTest::newRow("WangPu") << u"WangPu"_s << QRect(192, 160, 102, 20);
        QTest::newRow("Command6") << u"Command6"_s << QRect(224, 184, 65, 25);
        // The progress takes the room below the buttons, so that two lines fit.
        QTest::newRow("ZxProgress") << u"ZxProgress"_s << QRect(6, 211, 333, 36);
        QTest::newRow("Frame4") << u"Frame4"_s << QRect(8, 264, 345, 369);
        QTest::newRow("ZxPic_2") << u"ZxPic_2"_s << QRect(176, 24, 160, 250);
        QTest::newRow("ZxFrame_1") << u"ZxFrame_1"_s << QRect(7, 23, 162, 252);
        QTest::newRow("ZxUrl_2") << u"ZxUrl_2"_s << QRect(208, 296, 97, 25);
        QTest::newRow("Command5") << u"Command5"_s << QRect(184, 336, 89, 17);
        QTest::newRow("Frame2") << u"Frame2"_s << QRect(360, 8, 401, 625);
        QTest::newRow("Preview") << u"Preview"_s << QRect(8, 16, 384, 600);
    }

    void layoutFollowsTheTwipsTable()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        // Geometry is relative to the parent widget, so a frame's children use the frame's own
        // origin.
        auto* w = m_form->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), geometry);
        // Resizing the window moves nothing.
        m_form->resize(500, 400);
        QCOMPARE(w->geometry(), geometry);
    }

    void firstState()
    {
        FormMain& form = *m_form;
        QCOMPARE(form.findChild<QGroupBox*>(u"Frame1"_s)->title(), u"一键装修模板"_s);
        QCOMPARE(form.findChild<QGroupBox*>(u"Frame4"_s)->title(), u"官方推荐模板"_s);
        QCOMPARE(form.findChild<QGroupBox*>(u"Frame2"_s)->title(), u"模板预览"_s);
        const QStringList options{u"虚拟充值"_s, u"软件销售"_s, u"实物分销"_s};
        // The three class buttons and their lists pair up by index, and the names are numbered
        // from 1.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(form.groups().Option1[i]->objectName(), u"Option1_%1"_s.arg(i + 1));
            QCOMPARE(form.groups().Option1[i]->text(), options[i]);
            QVERIFY(!form.groups().Option1[i]->isChecked());
            QComboBox* combo = form.groups().Combo1[i];
            QCOMPARE(combo->objectName(), u"Combo1_%1"_s.arg(i + 1));
            // Before any class is picked, each list is empty and disabled.
            QVERIFY(!combo->isEditable()); // pick-only: what the box shows is what gets written
            QVERIFY(!combo->isEnabled());
            QCOMPARE(combo->count(), 0);
        }
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(form.groups().ZxPic[i]->objectName(), u"ZxPic_%1"_s.arg(i + 1));
            // The outlines round the two thumbnail panes start hidden.
            QVERIFY(form.groups().ZxFrame[i]->isHidden());
            QCOMPARE(form.groups().ZxUrl[i]->text(), u"立即试用"_s);
        }
        QCOMPARE(control<QPushButton>(form, "Command1")->text(), u"登录淘宝"_s);
        QCOMPARE(control<QPushButton>(form, "Command2")->text(), u"开始装修"_s);
        QCOMPARE(control<QPushButton>(form, "Command5")->text(), u"查看更多"_s);
        QCOMPARE(control<QPushButton>(form, "Command6")->text(), u"使用帮助"_s);
        QCOMPARE(control<QPushButton>(form, "Command7")->text(), u"换一批"_s);
        QCOMPARE(control<QLabel>(form, "Label2")->text(), u"使用次数:"_s);
        QCOMPARE(control<QLabel>(form, "Label6")->text(), u"上架时间:"_s);
        QCOMPARE(control<QLabel>(form, "Label3")->text(), u"淘宝帐号:"_s);
        QCOMPARE(control<QLabel>(form, "Label4")->text(), u"店铺地址:"_s);
        QCOMPARE(control<QLabel>(form, "Label1")->text(), u"店铺类型:"_s);
        // All value labels start blank, including the progress label.
        for (const char* empty : {"UseCount", "OnTime", "TbName", "ShopUrl", "ShopType", "ZxProgress"})
            QVERIFY(control<QLabel>(form, empty)->text().isEmpty());

        auto* shopUrl = form.findChild<ClickLabel*>(u"ShopUrl"_s);
        auto* wangPu = form.findChild<ClickLabel*>(u"WangPu"_s);
        auto* progress = form.findChild<QLabel*>(u"ZxProgress"_s);
        QVERIFY(shopUrl && wangPu && progress);
        QVERIFY(!shopUrl->isEnabled());
        QVERIFY(wangPu->isHidden());
        QCOMPARE(wangPu->text(), u"(什么是旺铺?)"_s);
        for (ClickLabel* link : {shopUrl, wangPu}) {
            QVERIFY(link->font().underline());
            QCOMPARE(link->font().family(), u"宋体"_s);
            QCOMPARE(link->font().pointSize(), 9);
        }
        // The shop address is drawn in its palette's highlight colour.
        QCOMPARE(shopUrl->palette().color(QPalette::Active, QPalette::WindowText),
                 shopUrl->palette().color(QPalette::Active, QPalette::Highlight));
        QCOMPARE(wangPu->palette().color(QPalette::WindowText), QColor(128, 128, 128));
        QCOMPARE(progress->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QCOMPARE(progress->alignment(), Qt::AlignCenter);
        QCOMPARE(form.findChild<QLabel*>(u"UseCount"_s)->alignment(), Qt::AlignCenter);
        // Texts from the marketplace are shown, never interpreted.
        QCOMPARE(shopUrl->textFormat(), Qt::PlainText);

        // The cursors are checked only after Load; before it the window reports itself as not
        // loaded.
        QVERIFY(!form.isLoaded());
        form.Load();
        QVERIFY(form.isLoaded());
        QCOMPARE(shopUrl->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(wangPu->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(form.findChild<QLabel*>(u"TbName"_s)->cursor().shape(), Qt::ArrowCursor);
    }

    void shopTypeFitsItsCaption()
    {
        // The window is shown so that layout and resize events actually run.
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(&*m_form));
        auto* shopType = m_form->findChild<QLabel*>(u"ShopType"_s);
        shopType->setText(u"旺铺专业版"_s);
        // QTRY, because the label's resize to its size hint may come after the setText call
        // returns.
        QTRY_COMPARE(shopType->size(), shopType->sizeHint());
        QVERIFY(shopType->width() > 40);
        // It grows to the right only and keeps its top-left corner.
        QCOMPARE(shopType->pos(), QPoint(99, 160));
        shopType->setText(u"未开通店铺x"_s);
        QTRY_COMPARE(shopType->size(), shopType->sizeHint());
    }

    void outlineLiesUnderItsPaneAndTakesNoClicks()
    {
        FormMain& form = *m_form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (int i = 0; i < 2; ++i) {
            QFrame* outline = form.groups().ZxFrame[i];
            Down* pane = form.groups().ZxPic[i];
            outline->show();
            QCOMPARE(outline->frameShape(), QFrame::Box);
            QCOMPARE(outline->lineWidth(), 1);
            // The outline is one pixel larger than the pane on every side, so it draws a 1-pixel
            // ring round it.
            QCOMPARE(outline->geometry(), pane->geometry().adjusted(-1, -1, 1, 1));
            QWidget* frame = pane->parentWidget();
            // The pane is above the outline, so it gets clicks anywhere inside its own rectangle.
            QCOMPARE(frame->childAt(pane->geometry().center()), pane);
            QCOMPARE(frame->childAt(pane->geometry().topLeft()), pane);
            // The ring outside the pane lets clicks through to the frame.
            QVERIFY(frame->childAt(outline->geometry().topLeft()) != outline);
        }
    }

    void tabOrderAndFirstFocus()
    {
        FormMain& form = *m_form;
        form.Load();
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // After Load the first focus is the login button.
        QCOMPARE(QApplication::focusWidget(), form.findChild<QWidget*>(u"Command1"_s));

        const QStringList order{u"Command2"_s, u"Preview"_s,  u"Command5"_s, u"Command6"_s, u"ZxPic_1"_s,
                                u"ZxPic_2"_s,  u"Command7"_s, u"ZxUrl_1"_s,  u"ZxUrl_2"_s,  u"Option1_1"_s};
        // Each Tab must land on the next named widget; QTRY waits for the focus change to arrive.
        for (const QString& next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget()->objectName(), next);
        }
        // The class buttons, then the lists, which are passed over while disabled.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(QApplication::focusWidget()->objectName() != "Option1_1"_L1);
        QWidget* afterOptions = QApplication::focusWidget();
        // Steps over every Option1_ button one by one until the focus leaves them; the disabled
        // lists are skipped, so the focus wraps to Command1.
        while (afterOptions->objectName().startsWith("Option1_"_L1)) {
            QTest::keyClick(afterOptions, Qt::Key_Tab);
            QTRY_VERIFY(QApplication::focusWidget() != afterOptions);
            afterOptions = QApplication::focusWidget();
        }
        QCOMPARE(afterOptions->objectName(), u"Command1"_s);
    }

    void paneRaisesItsFocusEventByTabAndByClick()
    {
        FormMain& form = *m_form;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* command2 = form.findChild<QPushButton*>(u"Command2"_s);
        command2->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), command2);

        // Tabbing from Command2 onto the preview pane must emit focused exactly once.
        QSignalSpy preview(form.groups().Preview, &Down::focused);
        QTest::keyClick(command2, Qt::Key_Tab);
        QTRY_COMPARE(preview.size(), 1);

        QSignalSpy thumbnail(form.groups().ZxPic[1], &Down::focused);
        // A click on the second thumbnail both emits focused and moves the keyboard focus to it.
        QTest::mouseClick(form.groups().ZxPic[1], Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_COMPARE(thumbnail.size(), 1);
        QCOMPARE(QApplication::focusWidget(), form.groups().ZxPic[1]);
    }

    void userCloseAsksFirst()
    {
        FormMain& form = *m_form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Drains any boxes shown before, so the counts below cover only this test.
        MessageBox::takeShown();

        m_answers->set(MessageBox::AnswerNo);
        // With No, close() reports the close as refused and the window stays visible.
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, u"是否要退出系统?"_s);
        QCOMPARE(shown[0].title, u"询问"_s);
        QCOMPARE(shown[0].icon, MessageBox::Question);
        QCOMPARE(shown[0].buttons, MessageBox::YesNo);

        m_answers->set(MessageBox::AnswerYes);
        QVERIFY(form.close());
        QVERIFY(!form.isVisible());
        // The question is asked again on the second close; only Yes lets it through.
        QCOMPARE(MessageBox::takeShown().size(), 1);
    }

    void programCloseDoesNotAsk()
    {
        FormMain& form = *m_form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        MessageBox::takeShown();

        // While disabled the window ignores the user's close, without asking.
        form.setEnabled(false);
        // Yes is set so that, if a question were asked, the close would proceed; staying open
        // therefore shows that nothing was asked.
        m_answers->set(MessageBox::AnswerYes);
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QVERIFY(MessageBox::takeShown().isEmpty());

        // closeByProgram hides the window and shows no box.
        form.closeByProgram();
        QVERIFY(!form.isVisible());
        QVERIFY(MessageBox::takeShown().isEmpty());
    }

    void linksOpenInTheBrowser()
    {
        FormMain& form = *m_form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QTest::mouseClick(form.findChild<QPushButton*>(u"Command5"_s), Qt::LeftButton);
        QTest::mouseClick(form.findChild<QPushButton*>(u"Command6"_s), Qt::LeftButton);
        // Command5 builds the designer address from designerDirectoryHost and makerDesignerNumber,
        // and Command6 builds the help page from templateServiceHost.
        QCOMPARE(m_opened, (QStringList{u"http://designers.example.com/designer_detail.htm?designerId=4711"_s,
                                        u"http://help.example.com:8080/shopfit.htm"_s}));
        m_opened.clear();

        // Before a login the two labels raise nothing: the address is disabled, the forum
        // link hidden.
        auto* shopUrl = form.findChild<ClickLabel*>(u"ShopUrl"_s);
        auto* wangPu = form.findChild<ClickLabel*>(u"WangPu"_s);
        // A web address is set, so nothing opened below comes from a bad caption.
        shopUrl->setText(u"http://shop1.example.com/"_s);
        QTest::mouseClick(shopUrl, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(m_opened.isEmpty());

        shopUrl->setEnabled(true);
        wangPu->show();
        // Once the address is enabled and the forum link shown, each click opens its address, so
        // two clicks on the shop address record it twice.
        QTest::mouseClick(wangPu, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(shopUrl, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(shopUrl, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(m_opened, (QStringList{u"http://forum.example.com:81/catalog/thread/510526-255112577.htm"_s,
                                        u"http://shop1.example.com/"_s, u"http://shop1.example.com/"_s}));
    }

    void linkThatCannotBeOpenedSaysSo()
    {
        FormMain& form = *m_form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // While this object lives, opening an address fails; failed openings are not recorded in
        // m_opened.
        const testsupport::ScopedBrowserRefusal refusal;
        MessageBox::takeShown();

        QTest::mouseClick(form.findChild<QPushButton*>(u"Command6"_s), Qt::LeftButton);
        auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        // The warning gives the address so the user can copy it.
        QCOMPARE(shown[0].text,
                 u"无法打开网页,请把地址复制到浏览器中打开:\nhttp://help.example.com:8080/shopfit.htm"_s);
        QCOMPARE(shown[0].icon, MessageBox::Warning);

        auto* shopUrl = form.findChild<ClickLabel*>(u"ShopUrl"_s);
        shopUrl->setEnabled(true);
        shopUrl->setText(u"http://shop1.example.com/"_s);
        QTest::mouseClick(shopUrl, Qt::LeftButton, {}, QPoint(5, 5));
        shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        // The shop address failure uses the same shared text as the buttons.
        QCOMPARE(shown[0].text, toolkit::linkFailureText(u"http://shop1.example.com/"_s));
        QVERIFY(m_opened.isEmpty());
    }

    void templateListsShowWholeEntries()
    {
        FormMain& form = *m_form;
        QComboBox* combo = form.groups().Combo1[0];
        const QRect geometry = combo->geometry();
        const QString longest = u"一个名字很长很长很长的装修模板(专业版)"_s;
        // The item data 1 and 2 are plain ids here.
        combo->addItem(u"短(基础版)"_s, 1);
        combo->addItem(longest, 2);
        const QAbstractItemView* view = combo->view();
        // The popup's minimum width must fit the longest entry, even though that is wider than the
        // closed box.
        QVERIFY(view->minimumWidth() >= view->fontMetrics().horizontalAdvance(longest));
        QVERIFY(view->minimumWidth() > combo->width());
        QCOMPARE(combo->geometry(), geometry); // the box itself keeps its size
        combo->clear();
        // Clearing the list drops the popup's minimum width back to 0.
        QCOMPARE(view->minimumWidth(), 0);
    }

    // The longest texts of a run: the step, the outcome and where to restore, all readable.
    void progressShowsWholeTexts_data()
    {
        using site::Step;
        using site::StepFailure;
        QTest::addColumn<QString>("text");
        // Every failure row ends with the restore note; publication failures also carry the note
        // that the categories are already live.
        const QString restore = backup::kRestoreNote.toString();
        const QString categories = decoration::kCategoriesLiveNote.toString();
        QTest::newRow("published") << u"站点发布完成!"_s;
        QTest::newRow("sign failed") << site::failureText(Step::ShopSign, StepFailure::NoAnswer) + restore;
        QTest::newRow("content, login expired")
            << site::failureText(Step::CustomContent, StepFailure::LoginExpired) + restore;
        QTest::newRow("publication refused, categories live")
            << u"站点发布失败,请重试!"_s + categories + restore;
        QTest::newRow("publication, login expired, categories live")
            << site::failureText(Step::Publication, StepFailure::LoginExpired) + categories + restore;
        QTest::newRow("publication untrusted, categories live")
            << site::failureText(Step::Publication, StepFailure::Untrusted) + categories + restore;
    }

    // Each row's text must be fully readable inside the fixed progress box, laid out as whole
    // lines.
    void progressShowsWholeTexts()
    {
        QFETCH(QString, text);
        FormMain& form = *m_form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* progress = control<WholeTextLabel>(form, "ZxProgress");
        const QRect box = progress->geometry();
        progress->setText(text);
        // The label may shrink its font to fit, so the test waits until it reports that the whole
        // text shows.
        QTRY_VERIFY(progress->showsWholeText());
        QVERIFY(progress->heightForWidth(box.width()) <= box.height());
        QCOMPARE(progress->geometry(), box);
        // Every line of the text within the label, at the font it shows.
        const QStringList lines = progress->shownLines();
        // The shown lines, joined, must give back the text exactly, so the wrapping neither drops
        // nor adds characters.
        QCOMPARE(lines.join(QString()), text);
        for (const QString& line : lines)
            QVERIFY2(progress->fontMetrics().horizontalAdvance(line.trimmed()) <=
                         progress->contentsRect().width(),
                     qPrintable(line));
        // The stacked lines' height must fit the contents height: for example, 2 lines at a pitch
        // of 17 need at most 34 px.
        QVERIFY(lines.size() * progress->linePitch() <= progress->contentsRect().height());
        // Centred, as the label always showed its text: as much room left of the ink as right.
        const QImage shown = progress->grab().toImage();
        // The top-left pixel is taken as the background; any pixel that differs counts as ink.
        const QRgb paper = shown.pixel(0, 0);
        int left = shown.width(), right = -1;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) != paper) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        QVERIFY(right >= left);
        // The left margin is left, and the right margin is width − 1 − right. For example, width
        // 333 with ink from 10 to 320 gives margins 10 and 12, a difference of 2, which must not
        // exceed one average character width.
        QVERIFY2(std::abs(left - (shown.width() - 1 - right)) <= progress->fontMetrics().averageCharWidth(),
                 qPrintable(u"ink from %1 to %2 of %3"_s.arg(left).arg(right).arg(shown.width())));
        // The lines' pitch leaves room for the glyphs of the font shown.
        QVERIFY(progress->linePitch() >= QFontInfo(progress->font()).pixelSize());
        // The font never shrinks below the label's own lower limit.
        QVERIFY(progress->font().pointSizeF() >= WholeTextLabel::kSmallestPointSize);
        // Smaller than the window's font only with the tooltip to read it at ease.
        if (progress->font().pointSizeF() < form.font().pointSizeF())
            QCOMPARE(progress->toolTip(), text);
        // Inside its frame, below the buttons, over nothing else.
        QVERIFY(progress->parentWidget()->rect().contains(box));
        // Only visible siblings count; the hidden ones may overlap the box.
        for (const QWidget* other :
             progress->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (other != progress && other->isVisible())
                QVERIFY2(!other->geometry().intersects(box), qPrintable(other->objectName()));
        progress->clear();
        // Once cleared, the label returns to the window's font and drops the tooltip.
        QTRY_COMPARE(progress->font(), form.font());
        QCOMPARE(progress->toolTip(), QString());
    }

    // A closed template box shows the edition at the end of a name whole, and the name's start.
    void templateBoxShowsTheEdition_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("end");
        QTest::newRow("fits") << u"短(基础版)"_s << u"短(基础版)"_s;
        QTest::newRow("basic") << u"极速充值(基础版)"_s << u"(基础版)"_s;
        QTest::newRow("professional") << u"话费快充(专业版)"_s << u"(专业版)"_s;
        QTest::newRow("long") << u"一个名字很长很长很长的装修模板(专业版)"_s << u"(专业版)"_s;
    }

    void templateBoxShowsTheEdition()
    {
        QFETCH(QString, name);
        QFETCH(QString, end);
        FormMain& form = *m_form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Item 0 is a filler entry and item 1 is the name under test, which is made current.
        auto* box = control<TemplateBox>(form, "Combo1_2");
        const QRect geometry = box->geometry();
        box->addItem(u"其他(专业版)"_s, 1);
        box->addItem(name, 2);
        box->setCurrentIndex(1);
        const QString shown = box->shownText();
        QVERIFY2(shown.endsWith(end), qPrintable(shown));
        // The name's start, or where it was cut when only the edition fits.
        QVERIFY2(shown.startsWith(name.left(1)) || shown.startsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY(box->fontMetrics().horizontalAdvance(shown) <= box->textWidth());
        // If the whole name fits in the text width, the name is shown unchanged.
        if (box->fontMetrics().horizontalAdvance(name) <= box->textWidth())
            QCOMPARE(shown, name);
        // The tooltip always carries the full name, however it was shortened.
        QCOMPARE(box->toolTip(), name);
        QCOMPARE(box->geometry(), geometry);
        box->clear();
    }

    // Each caption is an empty text, a local file, a script address or a program path, none of
    // them a web address.
    void shopAddressOtherThanWebOpensNothing_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::newRow("empty") << QString();
        QTest::newRow("file") << u"file:///etc/passwd"_s;
        QTest::newRow("script") << u"javascript:alert(1)"_s;
        QTest::newRow("program") << u"C:\\Windows\\notepad.exe"_s;
    }

    void shopAddressOtherThanWebOpensNothing()
    {
        QFETCH(QString, caption);
        FormMain& form = *m_form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* shopUrl = form.findChild<ClickLabel*>(u"ShopUrl"_s);
        shopUrl->setEnabled(true);
        shopUrl->setText(caption);
        // The label is enabled, so the click reaches it, but no address is opened.
        QTest::mouseClick(shopUrl, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(m_opened.isEmpty());
    }

private:
    // The temporary folder becomes the program folder, and it outlives every override.
    QTemporaryDir m_folder;
    TestServer m_service;
    // Addresses the opener override records, in click order; init clears it for each test.
    QStringList m_opened;
    // Held as optionals so that initTestCase can create them, and the teardown methods can end
    // them, in a set order.
    std::optional<testsupport::ScopedProgramFolder> m_programFolder;
    std::optional<testsupport::ScopedSettings> m_settings;
    std::optional<testsupport::ScopedBrowserOpener> m_opener;
    std::optional<testsupport::ScopedMessageBoxAnswer> m_answers;
    // Declared last, so it is destroyed before the overrides it relies on.
    std::optional<FormMain> m_form;
};

QTEST_MAIN(TestFormMain)
#include "test_formmain.moc"
