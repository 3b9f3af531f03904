#include "tcp/CSocketControl.h"

#include "common/RunTimeError.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <limits>

namespace orvix {
namespace {

constexpr int sckAddressInUse = 10048;
constexpr int sckPermissionDenied = 10013;
constexpr int sckBadState = 40006;

}  // namespace

CSocketControl::CSocketControl(QObject* parent) : QObject(parent), server_(new QTcpServer(this))
{
    server_->setMaxPendingConnections(1);
    connect(server_, &QTcpServer::newConnection, this, &CSocketControl::takePendingConnections);
}

CSocketControl::~CSocketControl()
{
    dropPendingRequests();
    releaseConnection();
}

void CSocketControl::Listen()
{
    if (server_->isListening())
        server_->close();
    dropPendingRequests();
    if (localPort_ < 0 || localPort_ > 65535 ||
        !server_->listen(QHostAddress::LocalHost, static_cast<quint16>(localPort_))) {
        const int number = server_->serverError() == QAbstractSocket::AddressInUseError   ? sckAddressInUse
                           : server_->serverError() == QAbstractSocket::SocketAccessError ? sckPermissionDenied
                                                                                          : sckBadState;
        const QString text = server_->errorString();
        state_ = sckClosed;
        throw RunTimeError(number, text.isEmpty() ? "Invalid port" : text.toStdString())
            .addWhere("TCP port " + std::to_string(localPort_) + " of 127.0.0.1");
    }
    state_ = sckListening;
}

void CSocketControl::takePendingConnections()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // Only one request can be taken at a time; while one waits or a client is connected,
        // others are turned away.
        if (!requests_.isEmpty() || state_ != sckListening) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const int32_t id = nextRequestId_++;
        requests_.insert(id, socket);
        emit ConnectionRequest(id);
    }
}

void CSocketControl::Accept(int32_t requestID)
{
    QPointer<QTcpSocket> socket = requests_.take(requestID);
    if (!socket)
        throw RunTimeError(sckBadState, "Wrong protocol or connection state for the requested transaction or request");
    server_->close();
    dropPendingRequests();
    dropConnection();
    connection_ = socket;
    state_ = sckConnected;
    // The socket keeps no more than this unread: beyond it the client's sends wait in the system.
    socket->setReadBufferSize(ReadPiece);
    connect(socket, &QTcpSocket::readyRead, this, &CSocketControl::takeArrival);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        connectionEnded(sckClosing);
        emit PeerClosed();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;  // reported as PeerClosed
        const QString text = connection_ ? connection_->errorString() : QString();
        connectionEnded(sckError);
        emit Error(static_cast<int>(error), text);
    });
    // Text that came with the connection is an arrival like any later one.
    takeArrival();
}

void CSocketControl::connectionEnded(int16_t state)
{
    // Sent before the client left, it waits with the rest, past MaxWaitingInput: what the socket
    // holds is at most ReadPiece.
    readArrival(std::numeric_limits<qint64>::max());
    connectionWaiting_ = 0;
    state_ = state;
}

void CSocketControl::readArrival(qint64 bound)
{
    if (!connection_ || BytesWaitingToBeReported() >= bound)
        return;  // read once the waiting arrivals have been reported
    const qint64 available = connection_->bytesAvailable();
    if (available <= 0)
        return;
    // The bytes of arrivals already reported leave the front before the buffer grows.
    if (waitingStart_ > 0 && waitingStart_ >= waiting_.size() - waitingStart_) {
        waiting_.remove(0, waitingStart_);
        waitingStart_ = 0;
    }
    const qsizetype end = waiting_.size();
    waiting_.resize(end + available);
    const qint64 read = connection_->read(waiting_.data() + end, available);
    waiting_.resize(end + std::max<qint64>(read, 0));
    if (read <= 0)
        return;
    waitingLengths_.push_back(static_cast<uint32_t>(read));
    ++connectionWaiting_;
    ++arrivalsTaken_;
    if (waitingNumbers_.empty() || waitingNumbers_.back().first + waitingNumbers_.back().count != arrivalsTaken_)
        waitingNumbers_.push_back({arrivalsTaken_, 0});
    ++waitingNumbers_.back().count;
    reportArrivalsLater();
}

qint64 CSocketControl::BytesWaitingToBeReported() const
{
    return (waiting_.size() - waitingStart_) + qint64(waitingLengths_.size() * sizeof(uint32_t));
}

void CSocketControl::reportArrivalsLater()
{
    // While a report runs, its loop takes the new arrival after it.
    if (reporting_ || reportPosted_)
        return;
    reportPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            reportPosted_ = false;
            reportArrivals();
        },
        Qt::QueuedConnection);
}

void CSocketControl::reportArrivals()
{
    if (reporting_)
        return;
    reporting_ = true;
    const QPointer<CSocketControl> self(this);
    while (!waitingLengths_.empty() && !held_) {
        const qsizetype length = waitingLengths_.front();
        waitingLengths_.pop_front();
        connectionWaiting_ = std::min(connectionWaiting_, waitingLengths_.size());
        reported_ = QByteArray(waiting_.constData() + waitingStart_, length);
        waitingStart_ += length;
        if (waitingLengths_.empty()) {
            waiting_.clear();
            waitingStart_ = 0;
        }
        reportedNumber_ = waitingNumbers_.front().first++;
        if (--waitingNumbers_.front().count == 0)
            waitingNumbers_.pop_front();
        emit DataArrival(reported_.size());
        if (!self)
            return;  // released by a handler
        reported_.clear();
        reportedNumber_ = 0;
        // What the socket kept while too much waited.
        if (connection_ && connection_->bytesAvailable() > 0)
            takeArrival();
    }
    reporting_ = false;
}

void CSocketControl::setHeld(bool held)
{
    held_ = held;
    if (!held_ && !waitingLengths_.empty())
        reportArrivalsLater();
}

void CSocketControl::Close()
{
    // A connection request stays open for Accept, as the server closes before it accepts.
    server_->close();
    dropConnection();
    state_ = sckClosed;
}

QString CSocketControl::GetData() { return QString::fromLatin1(reported_); }

bool CSocketControl::SendData(const QString& data)
{
    if (!connection_ || state_ != sckConnected)
        return false;
    if (connection_->bytesToWrite() > MaxWaitingOutput) {
        ++sendsDropped_;
        return false;
    }
    connection_->write(data.toLatin1());
    connection_->flush();
    return true;
}

qint64 CSocketControl::BytesWaitingToGo() const { return connection_ ? connection_->bytesToWrite() : 0; }

void CSocketControl::dropPendingRequests()
{
    for (const QPointer<QTcpSocket>& socket : std::as_const(requests_))
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    requests_.clear();
}

void CSocketControl::dropConnection()
{
    // Its arrivals are the last ones that wait; what its socket holds goes with the socket.
    for (; connectionWaiting_ > 0; --connectionWaiting_) {
        waiting_.chop(waitingLengths_.back());
        waitingLengths_.pop_back();
        if (--waitingNumbers_.back().count == 0)
            waitingNumbers_.pop_back();
    }
    if (waitingLengths_.empty()) {
        waiting_.clear();
        waitingStart_ = 0;
    }
    releaseConnection();
}

void CSocketControl::releaseConnection()
{
    if (!connection_)
        return;
    QTcpSocket* socket = connection_;
    connection_ = nullptr;
    socket->disconnect(this);
    socket->flush();
    socket->abort();
    socket->deleteLater();
}

}  // namespace orvix
