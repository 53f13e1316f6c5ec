// One running instance per user: a second start finds the first through a
// named local socket, asks it to come to the front and ends.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QWidget;

namespace korvane {

// "Korvane-" plus the login name with every character that is not a letter
// or digit replaced by "_".
QString instance_name(const QString& app_name = QStringLiteral("Korvane"));
// The same rule for a given login name.
QString instance_name_for(const QString& app_name, const QString& login);

// True when a running instance took the "activate" message.
bool notify_running_instance(const QString& name, int timeout_ms = 800);

class SingleInstanceServer : public QObject {
  Q_OBJECT
 public:
  SingleInstanceServer(QString name, std::function<void()> on_activate,
                       QObject* parent = nullptr);
  ~SingleInstanceServer() override;

  // True when the server listens under the name (a name left behind by a
  // crashed instance is removed first).
  bool start();
  // Stops listening and removes the name.
  void close();
  bool is_listening() const;

 private:
  void accept_pending();

  QString name_;
  std::function<void()> on_activate_;
  std::unique_ptr<QLocalServer> server_;
};

// Restores a minimized window, raises and activates it.
void bring_to_front(QWidget* window);

// The setting "single_instance" of ("Abrinto", "Korvane"); on by default.
bool is_enabled();
bool set_enabled(bool flag);

}  // namespace korvane
