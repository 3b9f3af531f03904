#include "tcp/CServerTCP.h"

#include "arm/ArmReading.h"
#include "common/RunTimeError.h"
#include "probes/ProbeRow.h"
#include "probes/clsTastatore.h"
#include "settings/Module1.h"
#include "tcp/CSocketControl.h"
#include "tcp/ClientCommand.h"
#include "text/NumberText.h"

namespace orvix {
namespace {

// A record: ":", its letter, ":", each field followed by ":", then "Z".
QString record(QChar letter, const QStringList& fields)
{
    QString text = QStringLiteral(":") + letter + QStringLiteral(":");
    for (const QString& field : fields)
        text += field + QStringLiteral(":");
    return text + QStringLiteral("Z");
}

}  // namespace

CServerTCP::CServerTCP(QObject* parent) : QObject(parent), tcpServer_(new CSocketControl(this))
{
    connect(tcpServer_, &CSocketControl::ConnectionRequest, this, &CServerTCP::connectionRequest);
    connect(tcpServer_, &CSocketControl::DataArrival, this, &CServerTCP::dataArrival);
    // A client that leaves, or a socket error (not shown to the user): listen for the next client.
    connect(tcpServer_, &CSocketControl::PeerClosed, this, &CServerTCP::listenAgain);
    connect(tcpServer_, &CSocketControl::Error, this, &CServerTCP::listenAgain);
}

CServerTCP::~CServerTCP() { tcpServer_->Close(); }

void CServerTCP::Inizializza()
{
    tcpServer_->setLocalPort(TcpLocalPort);
    tcpServer_->Listen();
}

void CServerTCP::CloseConnection() { listenAgain(); }

void CServerTCP::HoldCommands(bool hold) { tcpServer_->setHeld(hold); }

void CServerTCP::listenAgain()
{
    tcpServer_->Close();
    tcpServer_->setLocalPort(TcpLocalPort);
    tcpServer_->Listen();
}

void CServerTCP::connectionRequest(int32_t requestID)
{
    if (tcpServer_->State() != CSocketControl::sckClosed)
        tcpServer_->Close();
    try {
        tcpServer_->Accept(requestID);
    } catch (const RunTimeError&) {
        listenAgain();  // the request went away: wait for the next one
    }
}

void CServerTCP::dataArrival()
{
    // Nothing of the server is used after an event: its handler may release the server.
    using Kind = ClientCommand::Kind;
    const ClientCommand command = ParseClientCommand(tcpServer_->GetData());
    switch (command.kind) {
    case Kind::ProbeList: sendMode_ = QStringLiteral("B"); return;
    case Kind::ActiveProbe:
        sendMode_ = QStringLiteral("C");
        requestedCode_ = command.probeCode;
        emit NewActiveProbe(requestedCode_);
        return;
    case Kind::StartMouseMode: emit StartMouseMode(); return;
    case Kind::StopMouseMode: emit StopMouseMode(); return;
    case Kind::StreamOn:
    case Kind::StreamOff:
        try {
            if (!HasArmInterface())
                throw RunTimeError(err::ObjectNotSet);
            ArmInterface().setStream(command.kind == Kind::StreamOn);
        } catch (const RunTimeError&) {
            sendMode_ = QStringLiteral("A");
        }
        return;
    case Kind::PointRecords: sendMode_ = QStringLiteral("A"); return;
    }
}

void CServerTCP::SendKelmoData(const ArmReading& reading)
{
    if (tcpServer_->State() != CSocketControl::sckConnected)
        return;
    QString text;
    if (sendMode_ == QLatin1String("B"))
        text = probeListRecord();
    else if (sendMode_ == QLatin1String("C"))
        text = probeRadiusRecord();
    else
        text = pointRecord(reading);
    // A record that a client who does not read leaves behind is superseded by the next one; a
    // requested probe list or radius waits for a record that goes out.
    if (tcpServer_->SendData(text))
        sendMode_ = QStringLiteral("A");
}

QString CServerTCP::probeListRecord()
{
    if (!HasArmInterface())
        throw RunTimeError(err::ObjectNotSet);
    clsKelmoInterface& arm = ArmInterface();
    const int16_t axes = arm.NumOfAxis();
    bool state = false;  // one variable for every call: a call that leaves it keeps the last value
    QString allZeroed = QStringLiteral("1");
    for (int16_t i = 1; i <= axes; ++i) {
        arm.IsZeroedAxis(i, state);
        if (!state) {
            allZeroed = QStringLiteral("0");
            break;
        }
    }
    QStringList fields = {QString::number(axes), allZeroed};
    if (probeRList_.empty()) {
        // No list was ever filled: sent as for an empty table.
        fields << QString() << QStringLiteral("0") << QStringLiteral("0");
    } else {
        for (size_t j = 1; j < probeRList_.size(); ++j)
            fields << probeTypeList_[static_cast<qsizetype>(j)] << GeneralNumber(probeZList_[j])
                   << GeneralNumber(probeRList_[j]);
    }
    return record(QLatin1Char('B'), fields);
}

QString CServerTCP::probeRadiusRecord() const
{
    // A code outside the list, or no list at all, sends the radius 0.
    const double radius = ActiveProbeCode >= 0 && static_cast<size_t>(ActiveProbeCode) < probeRList_.size()
                              ? probeRList_[static_cast<size_t>(ActiveProbeCode)]
                              : 0.0;
    return record(QLatin1Char('C'), {GeneralNumber(radius)});
}

QString CServerTCP::pointRecord(const ArmReading& reading)
{
    const auto flag = [](bool pressed) { return pressed ? QStringLiteral("1") : QStringLiteral("0"); };
    const QString button1 = flag(reading.Button1());
    const QString button2 = flag(reading.Button2());
    const QString button3 = flag(reading.Button3());
    QStringList fields = {
        GeneralNumber(reading.CooX(1)), GeneralNumber(reading.CooY(1)), GeneralNumber(reading.CooZ(1)),
        GeneralNumber(reading.ExtX(1)), GeneralNumber(reading.ExtY(1)), GeneralNumber(reading.ExtZ(1)),
        GeneralNumber(reading.ExtX(2)), GeneralNumber(reading.ExtY(2)), GeneralNumber(reading.ExtZ(2))};
    fields << QString::number(reading.CodPoint()) << button1 << button2 << button3;
    return record(QLatin1Char('A'), fields);
}

void CServerTCP::SetProbeList(bool endOfProbe)
{
    clsTastatore table;
    const int32_t n = table.RecordCount();
    QStringList types;
    std::vector<double> zList;
    std::vector<double> rList;
    if (n <= 0) {
        types = {QString(), QString()};
        zList = {0.0, 0.0};
        rList = {0.0, 0.0};
    } else {
        types << QString();
        zList.push_back(0.0);
        rList.push_back(0.0);
        table.MoveFirst();
        // Every row's type, and its Z and R (or ZP), each of its field's type: a row that holds
        // something else refuses the whole list, naming the row, the field and the value, rather
        // than send a probe that is not in the table (the list's index is the probe's code).
        const ProbeFields fields =
            ProbeField::TipoTastatore | (endOfProbe ? ProbeFields(ProbeField::ZP) : ProbeField::Z | ProbeField::R);
        const ProbeRow::FieldSource source = [&table](const QString& name) -> std::optional<QVariant> {
            try {
                return table.GetFieldValue(name);
            } catch (const RunTimeError& error) {
                if (error.number() == err::ItemNotFound)
                    return std::nullopt;
                throw;
            }
        };
        for (int32_t i = 1; i <= n; ++i) {
            const ProbeRow row = ProbeRow::read(source, fields, table.DatabaseFile());
            types << row.TipoTastatore;
            zList.push_back(endOfProbe ? row.ZP : row.Z);
            rList.push_back(endOfProbe ? 0.0 : row.R);
            table.MoveNext();
        }
    }
    probeTypeList_ = types;
    probeZList_ = std::move(zList);
    probeRList_ = std::move(rList);
}

}  // namespace orvix
