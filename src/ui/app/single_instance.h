// One running instance per user: a second start finds the first through a
// named local socket, asks it to come to the front and ends.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QWidget;

namespace korvane {

// "Korvane-" plus the login name with every character that is not a letter
// or digit replaced by "_".
QString instance_name(const QString& app_name = QStringLiteral("Korvane"));
// The same rule for a given login name.
QString instance_name_for(const QString& app_name, const QString& login);

// Where the socket of an instance name lies: in this user's own runtime
// folder (user-only permissions), never under a predictable name in a
// shared folder. An absolute path is taken as it is; "" when no private
// folder can be made.
QString instance_socket_path(const QString& name);

// True when the peer of a connected local socket runs as this user
// (SO_PEERCRED).
bool is_own_user(const QLocalSocket& socket);

// True when a running instance of this user took the "activate" message;
// a socket served by another user is not trusted (false: start normally).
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
  QString path_;  // the socket's place, from name_
  std::function<void()> on_activate_;
  std::unique_ptr<QLocalServer> server_;
};

// Restores a minimized window, raises and activates it.
void bring_to_front(QWidget* window);

// The setting "single_instance" of ("Abrinto", "Korvane"); on by default.
bool is_enabled();
bool set_enabled(bool flag);

}  // namespace korvane
