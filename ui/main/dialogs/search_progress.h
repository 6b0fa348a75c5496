#pragma once
// The search window `TfSearchProgress`: a small borderless window with the search text, the search
// picture and Cancel, shown modally while the file search runs inside it. The work starts once the
// window shows and the window closes when the work returns; Cancel only tells the work to stop.
#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QTimer;

class TfSearchProgress : public QDialog {
  Q_OBJECT
 public:
  explicit TfSearchProgress(QWidget* parent = nullptr);

  // "Search for "<text>"", or "Search" for a blank text.
  void SetSearchText(const std::string& text);
  void SetRunCode(std::function<void()> run) { FOnRunCode = std::move(run); }
  void SetOnCancel(std::function<void()> cancel) { FOnCancel = std::move(cancel); }
  bool Running() const { return running_; }

  QLabel* lblHeader = nullptr;
  QLabel* imgMain = nullptr;
  QPushButton* btnCancel = nullptr;
  QTimer* tmrRunCode = nullptr;

  void btnCancelClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void tmrRunCodeTimer();
  std::function<void()> FOnRunCode;
  std::function<void()> FOnCancel;
  QString header_;
  bool running_ = false;
};

// Shows the search window over `form` (the main window when null), runs `run` inside it and returns when
// `run` has returned.
void ShowSearchProgress(QWidget* form, const std::string& searchText, std::function<void()> run,
                        std::function<void()> cancel);
// The search window while one is showing.
TfSearchProgress* SearchProgressWindow();
