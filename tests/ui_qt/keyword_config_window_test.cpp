// The keyword window on screen: its controls, the focus behaviour of its boxes, the pop-up
// menu of its list and its message boxes.

#include "ui/qt/keyword_config_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include "qt_controls.h"
#include "qt_wait.h"
#include "rule_home.h"
#include "ui/keyword_window.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_window_ops.h"
#include "ui/qt/report_list_view.h"

namespace tarnwick {
namespace {

using test::RuleHome;

// Each test starts from a rule file holding two sections, 你好 and help, and a window that is shown
// and active. Every message box is recorded and answered through the hook on `ops`, so no test
// waits on a user.
class KeywordConfigWindowTest : public ::testing::Test {
 protected:
  KeywordConfigWindowTest() {
    // Sections are keywords and 回复内容 holds the reply, with CRLF line ends. The file is written
    // before the window is built because the window fills its list from it then; the tests count
    // on two rows with help in row 1.
    home.write("[你好]\r\n回复内容=你好呀\r\n[help]\r\n回复内容=帮助\r\n");
    // The hook is installed before the window exists so that it catches every box the window
    // shows. It stores "title|text" and clicks a button to dismiss the box. A box with any other
    // button set is recorded but not clicked.
    ops.set_message_box_hook([this](QMessageBox& box) {
      boxes.push_back(box.windowTitle() + "|" + box.text());
      // Both flags describe only the latest box; each is false when the buttons are something
      // else.
      ok_only = box.standardButtons() == QMessageBox::Ok;
      yes_no = box.standardButtons() == (QMessageBox::Yes | QMessageBox::No);
      if (ok_only) box.button(QMessageBox::Ok)->click();
      if (yes_no) {
        yes_no_texts =
            box.button(QMessageBox::Yes)->text() + "/" + box.button(QMessageBox::No)->text();
        // The delete test sets `answer_yes` to false to check that the rule survives when the user
        // refuses.
        box.button(answer_yes ? QMessageBox::Yes : QMessageBox::No)->click();
      }
    });
    // The URL becomes the first line of the reply box's starting text, above the placeholder line.
    window = std::make_unique<KeywordConfigWindow>(ops, home.rule_path(),
                                                   "https://example.org/tarnwick");
    window->show();
    window->activateWindow();
    // The focus tests need an active window: while it is inactive, setFocus sends no focus-in
    // event (see the test near the end).
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  template <class W>
  W* control(const char8_t* name) {
    // Controls are found by the names the window gives them, such as 编辑框1, rather than by type. So
    // two boxes of the same class are told apart.
    return find_control<W>(window.get(), name);
  }

  // Members are destroyed in reverse order, so `window` goes before `home` and before `ops`, which
  // it was given.
  QtWindowOps ops;
  RuleHome home;
  std::unique_ptr<KeywordConfigWindow> window;
  // The list's pop-up menu "操作" over `keyword`'s row, as a right click opens it.
  QMenu* menu_over(const QString& keyword) {
    // If several rows match, the last one wins. If none match, the EXPECT fails and the click
    // lands on an empty rect.
    auto* list = control<ReportListView>(u8"超级列表框1");
    QModelIndex index;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      if (list->model()->index(row, 1).data().toString() == keyword) {
        index = list->model()->index(row, 1);
      }
    }
    EXPECT_TRUE(index.isValid());
    const QPoint at = list->visualRect(index).center();
    // The right click selects the row. The explicit QContextMenuEvent that follows is what makes
    // the view open its pop-up menu.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent menu_event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &menu_event);
    QMenu* menu = nullptr;
    // The menu is polled for rather than expected at once. On timeout this returns nullptr, which
    // callers check with ASSERT_NE.
    EXPECT_TRUE(wait_until([&] {
      menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      return menu != nullptr;
    }));
    return menu;
  }

  // The hook writes these. `boxes` grows across the whole test, so its size counts the boxes shown
  // so far.
  QStringList boxes;
  bool ok_only = false;
  bool yes_no = false;
  QString yes_no_texts;
  bool answer_yes = true;
};

TEST_F(KeywordConfigWindowTest, ControlsStandWhereTheWindowPlacesThem) {
  EXPECT_EQ(window->windowTitle(), q(u8"配置关键词和回复内容 By：Morvath"));
  // The size is fixed at 380x212, and no menu bar is added on top of it.
  EXPECT_EQ(window->size(), QSize(380, 212));
  EXPECT_EQ(window->findChild<QMenuBar*>(), nullptr);
  const struct {
    const char8_t* name;
    QRect place;
    QString text;
  } controls[] = {
      {u8"透明标签1", {8, 8, 40, 20}, q(u8"关键词")},
      {u8"编辑框1", {56, 8, 112, 20}, q(u8"Morvath软件园")},
      {u8"按钮1", {176, 8, 40, 20}, q(u8"加入")},
      {u8"透明标签2", {232, 8, 136, 20}, q(u8"关键词重复检测中...")},
      {u8"编辑框2",
       {8, 32, 216, 144},
       q(u8"https://example.org/tarnwick\n<这里填写收到关键词要回复的内容>")},
      {u8"超级列表框1", {232, 32, 136, 144}, {}},
  };
  for (const auto& c : controls) {
    QWidget* widget = control<QWidget>(c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), c.place) << QString::fromUtf8(c.name).toStdString();
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
    if (auto* button = qobject_cast<QPushButton*>(widget)) text = button->text();
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) text = box->toPlainText();
    EXPECT_EQ(text, c.text) << QString::fromUtf8(c.name).toStdString();
  }
  auto* list = control<ReportListView>(u8"超级列表框1");
  EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), q(u8"序号"));
  EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), q(u8"关键词"));
  EXPECT_EQ(list->columnWidth(0), 50);
  EXPECT_EQ(list->columnWidth(1), 80);
  EXPECT_EQ(list->model()->rowCount(), 2);
  EXPECT_EQ(list->model()->index(1, 1).data().toString(), "help");
  // The first placeholder is drawn in 0xC0C0C0. After the box is left empty it comes back in
  // 0x808080 (next test), and real text is black, 0.
  EXPECT_EQ(window->text_colour(TextId::kReplyBox), 0xC0C0C0u);
  EXPECT_EQ(window->text_colour(TextId::kKeywordBox), 0u);
}

TEST_F(KeywordConfigWindowTest, FocusEmptiesTheReplyBoxAndLeavingItEmptyShowsThePlaceholder) {
  auto* keyword_box = control<QLineEdit>(u8"编辑框1");
  auto* reply_box = control<QPlainTextEdit>(u8"编辑框2");
  auto* status = control<QLabel>(u8"透明标签2");

  // Entering the reply box by mouse drops the placeholder, URL line included, and turns the text
  // black.
  reply_box->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(reply_box->toPlainText(), "");
  EXPECT_EQ(window->text_colour(TextId::kReplyBox), 0u);

  // The label is set to "x" first, to prove that focusing the keyword box puts back the status
  // text.
  status->setText("x");
  keyword_box->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(status->text(), q(u8"关键词重复检测中..."));
  // Leaving the reply box empty restores only the placeholder line, without the URL.
  EXPECT_EQ(reply_box->toPlainText(), q(u8"<这里填写收到关键词要回复的内容>"));
  EXPECT_EQ(window->text_colour(TextId::kReplyBox), 0x808080u);

  // Typed text survives leaving the box; coming back empties it again.
  reply_box->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(reply_box, "hello");
  keyword_box->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(reply_box->toPlainText(), "hello");
  // Entering by mouse empties the box even when it holds typed text rather than the placeholder.
  reply_box->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(reply_box->toPlainText(), "");
}

// Only focus events whose reason is ActiveWindowFocusReason are sent, directly. This checks that
// window activation alone keeps the text without switching windows.
TEST_F(KeywordConfigWindowTest, ReactivatingTheWindowDoesNotWipeTheReplyBeingTyped) {
  auto* reply_box = control<QPlainTextEdit>(u8"编辑框2");
  reply_box->setFocus(Qt::MouseFocusReason);
  QTest::keyClicks(reply_box, "half a reply");
  QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(reply_box, &out);
  QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(reply_box, &in);
  EXPECT_EQ(reply_box->toPlainText(), "half a reply");
}

TEST_F(KeywordConfigWindowTest, RightClickOnARowOffersViewReplyWhichFillsTheBoxes) {
  auto* list = control<ReportListView>(u8"超级列表框1");
  const QRect row = list->visualRect(list->model()->index(1, 1));
  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, row.center());
  QContextMenuEvent menu_event(QContextMenuEvent::Mouse, row.center(),
                               list->viewport()->mapToGlobal(row.center()));
  QApplication::sendEvent(list->viewport(), &menu_event);
  // The selection reaches the ops-side list model too, as row 1.
  EXPECT_EQ(ops.list(ListId::kKeywordList).selected_row(), 1);

  QMenu* menu = nullptr;
  ASSERT_TRUE(wait_until([&] {
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu != nullptr;
  }));
  EXPECT_EQ(menu->title(), q(u8"操作"));
  // The menu has four actions: 查看回复内容 first, 删除此规则 last, and two in between (see the match-mode
  // test).
  ASSERT_EQ(menu->actions().size(), 4);
  EXPECT_EQ(menu->actions().front()->text(), q(u8"查看回复内容"));
  EXPECT_EQ(menu->actions().back()->text(), q(u8"删除此规则"));
  menu->actions().front()->trigger();
  // The menu is closed so that no pop-up stays active for later steps.
  menu->close();

  EXPECT_EQ(control<QLineEdit>(u8"编辑框1")->text(), "help");
  EXPECT_EQ(control<QPlainTextEdit>(u8"编辑框2")->toPlainText(), q(u8"帮助"));
  EXPECT_EQ(window->text_colour(TextId::kReplyBox), 0u);
}

// The keyword is checked before the reply. Each missing one gives an OK-only box titled 信息：, and
// nothing is written.
TEST_F(KeywordConfigWindowTest, AddAnswersMissingInputWithAMessageBoxAndWritesARule) {
  auto* keyword_box = control<QLineEdit>(u8"编辑框1");
  auto* reply_box = control<QPlainTextEdit>(u8"编辑框2");
  auto* add = control<QPushButton>(u8"按钮1");

  keyword_box->clear();
  add->click();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes.back(), q(u8"信息：|请输入关键词!"));
  EXPECT_TRUE(ok_only);

  keyword_box->setText(q(u8"天气"));
  reply_box->clear();
  add->click();
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_EQ(boxes.back(), q(u8"信息：|请输入回复关键词的内容!"));

  // The third click shows no box. The newline is stored as CRLF, and the new row takes the 1-based
  // number 3 in column 0.
  reply_box->setPlainText(q(u8"晴\n有风"));
  add->click();
  EXPECT_EQ(boxes.size(), 2);
  EXPECT_EQ(control<QLabel>(u8"透明标签2")->text(), q(u8"写入成功!重启软件生效!"));
  EXPECT_EQ(read_reply(home.rule_path(), "天气"), "晴\r\n有风");
  EXPECT_EQ(ops.list(ListId::kKeywordList).row_count(), 3);
  EXPECT_EQ(ops.list(ListId::kKeywordList).get_cell(2, 1), "天气");
  EXPECT_EQ(ops.list(ListId::kKeywordList).get_cell(2, 0), "3");
}

TEST_F(KeywordConfigWindowTest, DeleteFromThePopUpMenuAsksAndRemovesTheRule) {
  // A second reply line 回复内容#2 is added to help. The list is then reloaded from the file, since
  // the window read it only at construction.
  home.write("[你好]\r\n回复内容=你好呀\r\n[help]\r\n回复内容=帮助\r\n回复内容#2=more\r\n");
  window->findChild<ReportListView*>()->setFocus();
  refresh_keyword_list(ops, KeywordWindow{home.rule_path()});

  answer_yes = false;
  QMenu* menu = menu_over("help");
  ASSERT_NE(menu, nullptr);
  menu->actions().back()->trigger();
  menu->close();
  // Answering No still shows exactly one box, whose buttons read 是 and 否, and the list keeps both
  // rows.
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes.back(), q(u8"信息：|确定删除关键词“help”的规则吗?"));
  EXPECT_TRUE(yes_no);
  EXPECT_EQ(yes_no_texts, q(u8"是/否"));
  EXPECT_EQ(ops.list(ListId::kKeywordList).row_count(), 2);

  answer_yes = true;
  menu = menu_over("help");
  ASSERT_NE(menu, nullptr);
  menu->actions().back()->trigger();
  menu->close();
  // Yes removes the whole help section, including the #2 line, and leaves the other section byte
  // for byte.
  EXPECT_EQ(home.read(), "[你好]\r\n回复内容=你好呀\r\n");
  EXPECT_EQ(control<QLabel>(u8"透明标签2")->text(), q(u8"删除成功!"));
  EXPECT_EQ(control<ReportListView>(u8"超级列表框1")->model()->rowCount(), 1);
}

// A double click loads the rule; clicking into the reply box keeps it; "加入" replaces it.
TEST_F(KeywordConfigWindowTest, DoubleClickLoadsARuleThatTheReplyBoxKeepsForEditing) {
  // The list is not refreshed here, yet the double click shows the #2 line. The reply is therefore
  // read from the file when the row is opened, and the lines are joined with "\n" in the box.
  home.write("[你好]\r\n回复内容=你好呀\r\n[help]\r\n回复内容=帮助\r\n回复内容#2=第二行\r\n");
  auto* list = control<ReportListView>(u8"超级列表框1");
  auto* reply_box = control<QPlainTextEdit>(u8"编辑框2");
  const QPoint at = list->visualRect(list->model()->index(1, 1)).center();
  // The single click first selects row 1; the double click then opens it.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(control<QLineEdit>(u8"编辑框1")->text(), "help");
  EXPECT_EQ(reply_box->toPlainText(), q(u8"帮助\n第二行"));
  EXPECT_EQ(window->text_colour(TextId::kReplyBox), 0u);

  // A mouse click into a box that holds a loaded rule does not empty it, unlike the placeholder
  // case.
  QTest::mouseClick(reply_box->viewport(), Qt::LeftButton, {}, {5, 5});
  EXPECT_TRUE(reply_box->hasFocus());
  EXPECT_EQ(reply_box->toPlainText(), q(u8"帮助\n第二行"));
  reply_box->moveCursor(QTextCursor::End);
  QTest::keyClicks(reply_box, "!");
  control<QPushButton>(u8"按钮1")->click();
  EXPECT_EQ(read_reply(home.rule_path(), "help"), "帮助\r\n第二行!");
  // Adding under an existing keyword replaces that rule instead of adding a row, so the count
  // stays at 2.
  EXPECT_EQ(ops.list(ListId::kKeywordList).row_count(), 2);
}

// A rule loaded for editing and given another keyword keeps its reply when the reply box is
// clicked into next.
TEST_F(KeywordConfigWindowTest, ALoadedReplySurvivesTypingAnotherKeyword) {
  auto* list = control<ReportListView>(u8"超级列表框1");
  auto* keyword_box = control<QLineEdit>(u8"编辑框1");
  auto* reply_box = control<QPlainTextEdit>(u8"编辑框2");
  const QPoint at = list->visualRect(list->model()->index(1, 1)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  ASSERT_EQ(reply_box->toPlainText(), q(u8"帮助"));
  QTest::mouseClick(keyword_box, Qt::LeftButton);
  // The cursor moves to the end without selecting, so the typed "2" makes the keyword "help2".
  keyword_box->end(false);
  QTest::keyClicks(keyword_box, "2");
  QTest::mouseClick(reply_box->viewport(), Qt::LeftButton, {}, {5, 5});
  EXPECT_TRUE(reply_box->hasFocus());
  EXPECT_EQ(reply_box->toPlainText(), q(u8"帮助"));
  control<QPushButton>(u8"按钮1")->click();
  // The loaded reply is written under the new section help2.
  EXPECT_EQ(read_reply(home.rule_path(), "help2"), "帮助");
}

// "匹配方式" offers the four modes with the rule's own checked, and "随机回复" its state;
// choosing one stores it in the rule's section and nothing else.
TEST_F(KeywordConfigWindowTest, TheMenuSetsTheMatchModeAndRandomReplies) {
  QMenu* menu = menu_over("help");
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 4);
  // actions()[1] carries the submenu, and actions()[2] is the checkable 随机回复.
  QMenu* modes = menu->actions()[1]->menu();
  ASSERT_NE(modes, nullptr);
  EXPECT_EQ(modes->title(), q(u8"匹配方式"));
  QStringList names;
  QStringList checked;
  for (QAction* action : modes->actions()) {
    names << action->text();
    if (action->isChecked()) checked << action->text();
  }
  EXPECT_EQ(names, (QStringList{q(u8"完全"), q(u8"包含"), q(u8"开头"), q(u8"正则")}));
  // A section with no 匹配方式 key shows 完全 as checked.
  EXPECT_EQ(checked, QStringList{q(u8"完全")});
  QAction* random = menu->actions()[2];
  EXPECT_EQ(random->text(), q(u8"随机回复"));
  EXPECT_TRUE(random->isCheckable());
  EXPECT_FALSE(random->isChecked());
  modes->actions()[1]->trigger();  // 包含
  menu->close();
  EXPECT_EQ(home.read(),
            "[你好]\r\n回复内容=你好呀\r\n[help]\r\n回复内容=帮助\r\n匹配方式=包含\r\n");

  // Reopening the menu shows 包含 checked, so the menu reflects the stored value each time it is
  // opened.
  menu = menu_over("help");
  ASSERT_NE(menu, nullptr);
  modes = menu->actions()[1]->menu();
  EXPECT_TRUE(modes->actions()[1]->isChecked());
  EXPECT_FALSE(modes->actions()[0]->isChecked());
  menu->actions()[2]->trigger();  // 随机回复 on
  menu->close();
  // Turning random replies on appends 随机回复=是 after the stored mode, in the same section.
  EXPECT_EQ(home.read(),
            "[你好]\r\n回复内容=你好呀\r\n[help]\r\n回复内容=帮助\r\n"
            "匹配方式=包含\r\n随机回复=是\r\n");
  menu = menu_over("help");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->actions()[2]->isChecked());
  menu->close();
}

TEST_F(KeywordConfigWindowTest, TypingInTheKeywordBoxSelectsTheFirstMatchingKeyword) {
  auto* keyword_box = control<QLineEdit>(u8"编辑框1");
  auto* list = control<ReportListView>(u8"超级列表框1");
  keyword_box->setFocus(Qt::MouseFocusReason);
  keyword_box->clear();
  QTest::keyClicks(keyword_box, "HE");
  // "HE" selects help, so matching ignores case and looks for the first keyword starting with the
  // typed text.
  EXPECT_EQ(list->selectionModel()->selectedRows().value(0).row(), 1);
  EXPECT_EQ(ops.list(ListId::kKeywordList).selected_row(), 1);
  QTest::keyClicks(keyword_box, "x");
  // "HEx" matches no keyword, which clears the selection rather than keeping the old one.
  EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
  // The size is checked again to show that selecting rows leaves the window's size unchanged.
  EXPECT_EQ(window->size(), QSize(380, 212));
}

// The boxes hand over every character typed: an emoji and a letter GBK lacks reach the
// (UTF-8) file as they are and come back into the boxes unchanged.
TEST_F(KeywordConfigWindowTest, EveryCharacterTypedIsSavedAndShownAsTyped) {
  // setText and setPlainText fire no focus events, so no placeholder handling touches these
  // values.
  control<QLineEdit>(u8"编辑框1")->setText(q(u8"笑😀"));
  control<QPlainTextEdit>(u8"编辑框2")->setPlainText(q(u8"hi 😀\nschön"));
  control<QPushButton>(u8"按钮1")->click();
  // No box means both inputs counted as present.
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_EQ(read_reply(home.rule_path(), "笑😀"), "hi 😀\r\nschön");
  EXPECT_NE(home.read().find("[笑😀]\r\n回复内容=hi 😀\r\n"), std::string::npos);
  ReportList& list = ops.list(ListId::kKeywordList);
  ASSERT_EQ(list.row_count(), 3);
  EXPECT_EQ(list.get_cell(2, 1), "笑😀");
  control<QLineEdit>(u8"编辑框1")->clear();
  control<QPlainTextEdit>(u8"编辑框2")->clear();
  auto* view = control<ReportListView>(u8"超级列表框1");
  // The new rule is row 2; double-clicking it loads both boxes back from the file.
  const QPoint at = view->visualRect(view->model()->index(2, 1)).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(control<QLineEdit>(u8"编辑框1")->text(), q(u8"笑😀"));
  EXPECT_EQ(control<QPlainTextEdit>(u8"编辑框2")->toPlainText(), q(u8"hi 😀\nschön"));
}

// Without a window manager a click can reach the reply box before the window is active; Qt
// then reports the focus with the window's activation. It is still the user's focus.
TEST_F(KeywordConfigWindowTest, AClickBeforeTheWindowIsActiveStillEmptiesTheReplyBox) {
  auto* reply_box = control<QPlainTextEdit>(u8"编辑框2");
  // The button takes focus first so that the reply box is not already the focus widget.
  control<QPushButton>(u8"按钮1")->setFocus(Qt::MouseFocusReason);
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  // While another window is active, this only records the focus. The text still holds the starting
  // placeholder.
  reply_box->setFocus(Qt::MouseFocusReason);  // the window is inactive: no focus event yet
  EXPECT_EQ(reply_box->toPlainText(),
            q(u8"https://example.org/tarnwick\n<这里填写收到关键词要回复的内容>"));
  // Activation delivers the pending focus-in with ActiveWindowFocusReason. It still empties the
  // box because the focus came from the earlier click.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ASSERT_TRUE(reply_box->hasFocus());
  EXPECT_EQ(reply_box->toPlainText(), "");
  EXPECT_EQ(window->text_colour(TextId::kReplyBox), 0u);

  // The same activation giving the box back its own focus keeps what was typed.
  QTest::keyClicks(reply_box, "typed");
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // A later plain reactivation keeps the text, matching the direct-event test above.
  EXPECT_EQ(reply_box->toPlainText(), "typed");
}

TEST_F(KeywordConfigWindowTest, ClosedWindowNoLongerTakesTexts) {
  // Once the window is destroyed, `ops` drops its texts: a set is ignored and a get gives an empty
  // string.
  window.reset();
  ops.set_text(TextId::kKeywordBox, "x");
  EXPECT_EQ(ops.get_text(TextId::kKeywordBox), "");
}

}  // namespace
}  // namespace tarnwick
