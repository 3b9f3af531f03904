#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace orvix {

class ArmReading;
class CSocketControl;

// The TCP data server: publishes the arm's readings to one client program on the port of the
// "TCP local port" setting (loopback only) and takes the client's commands.
//
// Client to server, one command per arrival (each arrival is taken in order, after the handling of
// the one before has ended, also when that handling showed a modal box), fields separated by ":",
// the command in the second field (ParseClientCommand): "B" asks for the probe list, "C:<code>"
// chooses the active probe (NewActiveProbe), "D" and "E" switch mouse mode on and off, "F" and "G"
// switch the arm's stream on and off; anything else asks for point records. Server to client, one record per
// SendKelmoData while a client is connected: ":A:" point record, ":B:" probe list, ":C:" probe radius, each field
// followed by ":", then "Z". A record that a client who does not read leaves waiting is dropped (see CSocketControl).
class CServerTCP : public QObject {
    Q_OBJECT
public:
    explicit CServerTCP(QObject* parent = nullptr);
    ~CServerTCP() override;

    // Listens on TcpLocalPort; a port that cannot be listened on raises the socket's error.
    void Inizializza();
    // Drops a connected client and listens anew.
    void CloseConnection();
    // Sends one record when a client is connected: the requested probe list or probe radius once,
    // else the point record of `reading`, the last poll's. The probe list reads the facade; its
    // errors, and those the reading keeps, reach the caller.
    void SendKelmoData(const ArmReading& reading);
    // Rebuilds the probe list from the probe table (types, Z and R, or ZP and 0 with endOfProbe).
    // A read that fails, or a row whose type, Z or R (ZP) its field cannot hold (ProbeRow), raises
    // its error, naming the table, the row, the field and the value, and keeps the list it had.
    void SetProbeList(bool endOfProbe = false);

    // While held, the client's commands wait; released, they are taken in order.
    void HoldCommands(bool hold);

    // The kind of the next record: "A", "B" or "C" (empty before the first command, counting as "A").
    QString SendMode() const { return sendMode_; }
    const CSocketControl& Socket() const { return *tcpServer_; }

signals:
    void NewActiveProbe(int16_t codeOfProbe);
    void StartMouseMode();
    void StopMouseMode();

private:
    void listenAgain();
    void connectionRequest(int32_t requestID);
    void dataArrival();
    QString probeListRecord();
    QString probeRadiusRecord() const;
    static QString pointRecord(const ArmReading& reading);

    CSocketControl* tcpServer_;
    QString sendMode_;
    // Entries from index 1; index 0 is unused except for an empty table (bounds 0 to 1).
    QStringList probeTypeList_;
    std::vector<double> probeZList_;
    std::vector<double> probeRList_;
    int16_t requestedCode_ = 0;
};

}  // namespace orvix
