#pragma once

#include "kit/Collection.h"
#include "kit/ModalForm.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orvix {

// The settings of a probe calibration: a reference sphere of a given diameter, or a cone. It
// reports through its collection: "RcLoad" = 0 once loaded; when it ends "Rc" (0 OK, 1 Cancel),
// "Tipo Procedura" ("SFERA" or "CONO") and "Diametro Sfera".
class frmImpCalibProbe : public ModalForm {
    Q_OBJECT
public:
    // The dialog, owned by the calling window; Form_Load loads it.
    explicit frmImpCalibProbe(CalibrationCaller& parent);
    ~frmImpCalibProbe() override;

    CalibrationCaller* frmParent;
    CollectionRef cParams;

    void Form_Load();
    void Form_Unload();
    void OptSphere_Click();
    void optCone_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

    // Controls.
    QRadioButton* OptSphere() const { return optSphere_; }
    QRadioButton* optCone() const { return optCone_; }
    QLineEdit* txtdiamSphere() const { return txtDiamSphere_; }
    QPushButton* cmdOK() const { return cmdOK_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }

private:
    // Reads the box into the diameter; false (with a message, the focus in the box) when it holds
    // no number.
    bool readDiameter();
    void endDialog(int16_t rc);

    QRadioButton* optSphere_;
    QRadioButton* optCone_;
    QLineEdit* txtDiamSphere_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;
    QString procedure_ = QStringLiteral("SFERA");
    double diameter_ = 20;
};

}  // namespace orvix
