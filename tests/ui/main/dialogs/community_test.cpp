// The community window offscreen: its caption and text, the four network buttons with a page shown and
// centred (YouTube never), the hover picture coming and going, and each click opening its network's page
// through the opener.
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "foundation/language.h"
#include "foundation/links.h"
#include "tests/support/language.h"
#include "tests/support/modal.h"
#include "ui/main/dialogs/community.h"

class CommunityTest : public QObject {
  Q_OBJECT
 private slots:
  // The English texts are loaded once for the whole run, so the caption, the OK text and the info
  // text compare against their English strings.
  void initTestCase() { QVERIFY(testsupport::LoadEnglishTexts()); }
  // Each test starts from the default page links and an empty list of opened pages. The hook
  // appends every target handed to the shell opener to opened_, so the clicks can be checked here.
  void init() {
    SetWebLinks(TWebLinks{});
    opened_.clear();
    SetShellOpenHook([this](const std::string& target) { opened_.push_back(target); });
  }
  // The hook is cleared after each test, so nothing keeps calling into this object's vector.
  void cleanup() { SetShellOpenHook(nullptr); }

  void layoutAndTexts() {
    TfCommunity w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QString("Quillmere Community"));
    QCOMPARE(w.lblInfo->text(), QString::fromStdString(LanguageText("s_Community", 3)));
    QCOMPARE(w.btnOk->text(), QString("OK"));
    // The picture spans the whole window width, and the information panel starts right below it.
    QCOMPARE(w.imgMain->width(), w.width());
    QVERIFY(w.pnInformation->y() == w.imgMain->height());
    // Buttons, text, line and Ok from top to bottom, all inside the window.
    QVERIFY(w.lblInfo->y() > w.pnButtons->geometry().bottom());
    QVERIFY(w.sh2->y() > w.lblInfo->geometry().bottom());
    QVERIFY(w.btnOk->y() > w.pnInformation->y() + w.sh2->geometry().bottom());
    QVERIFY(w.btnOk->geometry().bottom() < w.height());
    // Buttons() has five labels. Only the first four have pages by default, so index 4 must stay
    // hidden.
    const auto& b = w.Buttons();
    for (int i = 0; i < 4; ++i) {
      QVERIFY(b[i]->isVisible());
      QCOMPARE(b[i]->size(), QSize(63, 69));
      QCOMPARE(b[i]->cursor().shape(), Qt::PointingHandCursor);
    }
    QVERIFY(!b[4]->isVisible());
    QCOMPARE(b[0]->toolTip(), QString("Facebook"));
    QCOMPARE(b[3]->toolTip(), QString("VK"));
    // Left to right, and the row centred in its panel.
    for (int i = 1; i < 4; ++i) QVERIFY(b[i]->x() > b[i - 1]->x());
    const int left = w.pnButtonsInner->x();
    const int right = w.pnButtons->width() - (left + w.pnButtonsInner->width());
    // A one-pixel tolerance allows an odd leftover width to be split unevenly between the two
    // sides.
    QVERIFY(std::abs(left - right) <= 1);
    // The inner panel ends exactly at the last button's right edge, so the row has no trailing
    // margin that would push the centring off.
    QCOMPARE(w.pnButtonsInner->width(), b[3]->geometry().right() + 1);
  }

  void hoverPictureComesAndGoes() {
    TfCommunity w;
    w.show();
    QLabel* twitter = w.Buttons()[1];
    // The resting picture is kept here so that leaving can be checked to restore it pixel for
    // pixel.
    const QImage normal = twitter->pixmap().toImage();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(twitter, &enter);
    QVERIFY(w.IsHover(1));
    QVERIFY(twitter->pixmap().toImage() != normal);
    // The hover picture is converted to the label's image format, so the comparison is of pixels,
    // not of formats.
    QCOMPARE(twitter->pixmap().toImage(), CommunityButtonPicture(1, true).convertToFormat(normal.format()));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(twitter, &leave);
    QVERIFY(!w.IsHover(1));
    QCOMPARE(twitter->pixmap().toImage(), normal);
  }

  void clicksOpenTheirNetworks() {
    // The callback runs inside the modal window that ShowCommunity opens. It clicks each of the
    // four buttons at its centre, then leaves with OK.
    testsupport::WhenModalOpens<TfCommunity>([](TfCommunity* w) {
      for (int i = 0; i < 4; ++i) {
        QLabel* b = w->Buttons()[static_cast<size_t>(i)];
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
      }
      // The hidden button's page is empty: nothing opens.
      w->imgButtonClick(4);
      w->btnOk->click();
    });
    ShowCommunity();
    // Exactly four pages in click order: the empty fifth page added nothing.
    QCOMPARE(opened_, std::vector<std::string>({"https://www.facebook.com/kestrova", "https://twitter.com/kestrova",
                                                "https://www.linkedin.com/company/kestrova", "https://vk.com/kestrova"}));
  }

  void aNetworkWithoutAPageHasNoButton() {
    TWebLinks links;
    // Emptying the second network's page must both hide its button and re-centre the row.
    links.social[1] = "";
    SetWebLinks(links);
    TfCommunity w;
    w.show();
    QVERIFY(!w.Buttons()[1]->isVisible() && !w.Buttons()[4]->isVisible());
    const int left = w.pnButtonsInner->x();
    QVERIFY(std::abs(left - (w.pnButtons->width() - left - w.pnButtonsInner->width())) <= 1);
    // Three 63-pixel buttons with two 8-pixel gaps: 189 + 16 = 205.
    QCOMPARE(w.pnButtonsInner->width(), 3 * 63 + 2 * 8);
  }

 private:
  // This collects the targets passed to the shell open hook, in call order.
  std::vector<std::string> opened_;
};

QTEST_MAIN(CommunityTest)
#include "community_test.moc"
