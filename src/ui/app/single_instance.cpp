/*
 * Lets a second start of the program wake the first one over a local socket. The socket's name is
 * derived per user, and both ends use the same path for it. The starting side calls
 * notify_running_instance and, only if that returns false, should run a SingleInstanceServer,
 * because start removes whatever socket lies at the path. Each end compares the peer's user id
 * with its own before acting.
 */
#include "ui/app/single_instance.h"

#include "io/platform/settings_store.h"
#include "io/platform/user_folders.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane {

namespace {

QString login_name() {
  QString login;
  // The password entry of the effective user comes first, so a changed USER variable does not
  // alter the instance name while that entry exists.
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) {
    login = QString::fromLocal8Bit(pw->pw_name);
  }
  if (login.isEmpty()) login = qEnvironmentVariable("USER");
  if (login.isEmpty()) login = qEnvironmentVariable("USERNAME");
  if (login.isEmpty()) login = QStringLiteral("user");
  return login;
}

}  // namespace

// Replaces everything but letters and digits by an underscore, which also keeps path separators
// out: "App" and "a.b" give "App-a_b". Working on code points keeps a letter outside the basic
// plane from being split into surrogates.
QString instance_name_for(const QString& app_name, const QString& login) {
  QString safe;
  const QList<uint> code_points = login.toUcs4();
  for (uint cp : code_points) {
    const char32_t c = static_cast<char32_t>(cp);
    if (QChar::isLetterOrNumber(c)) {
      safe += QString::fromUcs4(&c, 1);
    } else {
      safe += QLatin1Char('_');
    }
  }
  return app_name + QLatin1Char('-') + safe;
}

QString instance_name(const QString& app_name) { return instance_name_for(app_name, login_name()); }

// An empty result means there is no runtime folder; both the notifying and the listening side take
// it as failure.
QString instance_socket_path(const QString& name) {
  if (QDir::isAbsolutePath(name)) return name;
  const QString folder = user_runtime_folder();
  return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
}

// Asks the kernel for the peer's credentials, so the answer does not depend on anything the peer
// sends. A socket without a descriptor counts as foreign.
bool is_own_user(const QLocalSocket& socket) {
  const qintptr fd = socket.socketDescriptor();
  if (fd < 0) return false;
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

// True means that an instance of the same user accepted the connection; no reply is awaited. The
// timeout applies to each wait separately, so the call can last about three times as long.
bool notify_running_instance(const QString& name, int timeout_ms) {
  try {
    const QString path = instance_socket_path(name);
    if (path.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeout_ms)) return false;
    // Only an instance of this very user may stop this start.
    if (!is_own_user(socket)) {
      socket.abort();
      return false;
    }
    socket.write("activate\n");
    socket.flush();
    socket.waitForBytesWritten(timeout_ms);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeout_ms);
    return true;
  } catch (...) {
    return false;
  }
}

SingleInstanceServer::SingleInstanceServer(QString name, std::function<void()> on_activate,
                                           QObject* parent)
    : QObject(parent), name_(std::move(name)), on_activate_(std::move(on_activate)) {}

SingleInstanceServer::~SingleInstanceServer() = default;

bool SingleInstanceServer::start() {
  try {
    path_ = instance_socket_path(name_);
    if (path_.isEmpty()) return false;
    // A socket file left by a crashed instance would make listen fail because the address is in
    // use.
    QLocalServer::removeServer(path_);
    auto server = std::make_unique<QLocalServer>();
    // Only this user may connect.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server.get(), &QLocalServer::newConnection, this, [this] { accept_pending(); });
    if (!server->listen(path_)) return false;
    // Kept only once listening has succeeded, so a failed start leaves server_ as it was.
    server_ = std::move(server);
    return true;
  } catch (...) {
    return false;
  }
}

void SingleInstanceServer::accept_pending() {
  // Drains the whole queue, since several connections may be waiting by the time the signal is
  // handled.
  while (server_ && server_->hasPendingConnections()) {
    try {
      std::unique_ptr<QLocalSocket> conn(server_->nextPendingConnection());
      if (conn && !is_own_user(*conn)) {
        conn->abort();
        continue;
      }
      if (conn) {
        // The content is read but not examined: the connection itself is the request. The wait of
        // up to 200 ms lets the sender's bytes arrive before the socket closes.
        if (conn->bytesAvailable() == 0) conn->waitForReadyRead(200);
        conn->readAll();
        conn->disconnectFromServer();
      }
      if (on_activate_) on_activate_();
    } catch (...) {
      // One bad connection must not stop the others.
    }
  }
}

void SingleInstanceServer::close() {
  try {
    if (server_) {
      server_->close();
      server_.reset();
    }
    if (!path_.isEmpty()) QLocalServer::removeServer(path_);
  } catch (...) {
  }
}

bool SingleInstanceServer::is_listening() const { return server_ && server_->isListening(); }

void bring_to_front(QWidget* window) {
  if (!window) return;
  try {
    // show() alone would leave a minimized window minimized.
    if (window->isMinimized()) {
      window->showNormal();
    } else {
      window->show();
    }
    window->raise();
    window->activateWindow();
  } catch (...) {
  }
}

// On unless the setting clearly says otherwise: a failing store or an unknown word counts as true,
// while " Off " gives false.
bool is_enabled() {
  try {
    SettingsStore store(SettingsScope::Program);
    if (!store.ok()) return true;
    const QVariant v = store.value(QStringLiteral("single_instance"), true);
    // A settings store may return the flag as text, hence the comparison of words below.
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    const QString text = v.toString().trimmed().toLower();
    return !(text == QLatin1String("false") || text == QLatin1String("0") ||
             text == QLatin1String("no") || text == QLatin1String("off"));
  } catch (...) {
    return true;
  }
}

bool set_enabled(bool flag) {
  try {
    SettingsStore store(SettingsScope::Program);
    store.set_value(QStringLiteral("single_instance"), flag);
    return store.sync();
  } catch (...) {
    return false;
  }
}

}  // namespace korvane
