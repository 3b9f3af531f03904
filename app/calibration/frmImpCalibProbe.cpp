/*
 * The settings dialog of a probe calibration chooses between a reference sphere with a diameter
 * and a cone. Form_Load resets it to a sphere of 20 and publishes only the load marker. The option
 * clicks keep procedure_ and diameter_ in step with the controls. OK or Cancel replaces the
 * collection with the outcome code, the procedure and the diameter, then ends the modal loop, and
 * the caller reads that collection after showModal returns.
 */
#include "calibration/frmImpCalibProbe.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "common/RunTimeError.h"
#include "kit/FatalError.h"
#include "kit/MsgBox.h"
#include "kit/Twips.h"
#include "text/NumberText.h"

namespace orvix {

frmImpCalibProbe::frmImpCalibProbe(CalibrationCaller& parent)
    : ModalForm(parent.callerWindow(), QStringLiteral(" Calibration settings"), 5445, 2280), frmParent(&parent)
{
    setObjectName(QStringLiteral("frmImpCalibProbe"));
    optSphere_ = new QRadioButton(QStringLiteral("Sphere"), this);
    optSphere_->setObjectName(QStringLiteral("OptSphere"));
    optSphere_->setGeometry(twipsRect(240, 240, 1560, 420));
    optCone_ = new QRadioButton(QStringLiteral("Cone"), this);
    optCone_->setObjectName(QStringLiteral("optCone"));
    optCone_->setGeometry(twipsRect(240, 960, 1560, 420));
    for (QRadioButton* option : {optSphere_, optCone_})
        option->setFont(verdana(12, true));
    // Each option's click routine sets both marks itself.
    optSphere_->setAutoExclusive(false);
    optCone_->setAutoExclusive(false);
    // Starts on the sphere to match the default procedure_ of "SFERA".
    optSphere_->setChecked(true);

    txtDiamSphere_ = new QLineEdit(this);
    txtDiamSphere_->setObjectName(QStringLiteral("txtdiamSphere"));
    txtDiamSphere_->setGeometry(twipsRect(1920, 240, 1440, 420));
    txtDiamSphere_->setFont(verdana(12));
    txtDiamSphere_->setAlignment(Qt::AlignCenter);

    cmdOK_ = new QPushButton(QStringLiteral("OK"), this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    cmdOK_->setGeometry(twipsRect(3720, 240, 1335, 495));
    cmdCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel_->setGeometry(twipsRect(3720, 960, 1335, 495));
    // No default button, as in the program's other dialogs: Return presses nothing.
    for (QPushButton* button : {cmdOK_, cmdCancel_}) {
        button->setFont(verdana(8.25));
        button->setAutoDefault(false);
    }

    connect(optSphere_, &QRadioButton::clicked, this, [this] { runHandler([this] { OptSphere_Click(); }); });
    connect(optCone_, &QRadioButton::clicked, this, [this] { runHandler([this] { optCone_Click(); }); });
    connect(cmdOK_, &QPushButton::clicked, this, [this] { runHandler([this] { cmdOK_Click(); }); });
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { runHandler([this] { cmdCancel_Click(); }); });
}

frmImpCalibProbe::~frmImpCalibProbe() = default;

void frmImpCalibProbe::Form_Load()
{
    txtDiamSphere_->setEnabled(true);
    txtDiamSphere_->setText(QStringLiteral("20"));
    diameter_ = 20;
    procedure_ = QStringLiteral("SFERA");
    cParams = frmParent->cParams;
    // After a load the collection holds only "RcLoad" = 0, which CalibrateActiveProbe checks
    // before showing the dialog.
    cParams = NewCollection({{QStringLiteral("RcLoad"), QVariant::fromValue<int16_t>(0)}});
}

void frmImpCalibProbe::Form_Unload() { cParams.reset(); }

bool frmImpCalibProbe::readDiameter()
{
    try {
        // When TextToDouble raises a RunTimeError, diameter_ keeps its previous value and the
        // warning below follows.
        diameter_ = TextToDouble(txtDiamSphere_->text());
        return true;
    } catch (const RunTimeError&) {
    }
    MsgBox(QStringLiteral("Enter a valid diameter!"), QMessageBox::Warning, QStringLiteral("Orvix"));
    txtDiamSphere_->setFocus();
    txtDiamSphere_->selectAll();
    return false;
}

void frmImpCalibProbe::OptSphere_Click()
{
    optSphere_->setChecked(true);
    optCone_->setChecked(false);
    txtDiamSphere_->setEnabled(true);
    procedure_ = QStringLiteral("SFERA");
    // Choosing the sphere re-reads the box. Invalid text brings up the warning, but the sphere
    // stays chosen.
    readDiameter();
}

void frmImpCalibProbe::optCone_Click()
{
    optSphere_->setChecked(false);
    optCone_->setChecked(true);
    txtDiamSphere_->setEnabled(false);
    // For a cone the diameter is 0 unless OK finds a number in the disabled box.
    diameter_ = 0;
    procedure_ = QStringLiteral("CONO");
}

void frmImpCalibProbe::cmdOK_Click()
{
    if (procedure_ == QStringLiteral("SFERA")) {
        // An invalid diameter keeps the dialog open and writes nothing.
        if (!readDiameter())
            return;
    } else {
        // The disabled box's text is not used for the cone; a number there is taken all the same.
        try {
            diameter_ = TextToDouble(txtDiamSphere_->text());
        } catch (const RunTimeError&) {
        }
    }
    endDialog(0);
}

// Cancel still writes the procedure and diameter; the caller reads them only when "Rc" is 0.
void frmImpCalibProbe::cmdCancel_Click() { endDialog(1); }

void frmImpCalibProbe::endDialog(int16_t rc)
{
    // Replaces the whole collection, so "RcLoad" is gone, and it is written before endModal so the
    // values are there when showModal returns.
    cParams = NewCollection({{QStringLiteral("Rc"), QVariant::fromValue<int16_t>(rc)},
                             {QStringLiteral("Tipo Procedura"), procedure_},
                             {QStringLiteral("Diametro Sfera"), diameter_}});
    endModal();
}

}  // namespace orvix
