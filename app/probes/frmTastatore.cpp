#include "probes/frmTastatore.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QValidator>

#include <functional>
#include <utility>

#include "arm/Module1Arm.h"
#include "common/Conversions.h"
#include "common/RunTimeError.h"
#include "desktop/Sound.h"
#include "kit/FatalError.h"
#include "kit/MsgBox.h"
#include "kit/Twips.h"
#include "probes/ActiveProbe.h"
#include "probes/ProbeDialogs.h"
#include "probes/ProbeQueries.h"
#include "probes/clsTastatore.h"
#include "settings/Module1.h"
#include "text/NumberText.h"

namespace orvix {

namespace {

const QString NoRecord = QStringLiteral("<< No record >>");
const QString NotNumbers = QStringLiteral("X, Y, Z, R, are numerical fields!");
const QString SaveFirst = QStringLiteral("You must save the data first!");
const QString DescriptionTooLong = QStringLiteral("The description may hold at most 40 characters!");
constexpr qsizetype DescriptionLimit = 40;

const QColor BoxGrey(224, 224, 224);
const QColor BoxFocused(255, 255, 192);

// The number boxes' fields, in the order they are checked.
const std::array<ProbeField, 7> NumberFields = {ProbeField::X,  ProbeField::Y,  ProbeField::Z, ProbeField::R,
                                                ProbeField::XP, ProbeField::YP, ProbeField::ZP};

// Focus moves that check a number box before it is left: a move inside the dialog, not the dialog
// losing the focus to another window or a popup.
bool validatingMove(Qt::FocusReason reason)
{
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::MouseFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason: return true;
    default: return false;
    }
}

void setBoxColour(QLineEdit& box, const QColor& colour)
{
    QPalette palette = box.palette();
    palette.setColor(QPalette::Base, colour);
    box.setPalette(palette);
}

// The characters that could not be typed into a box: control characters such as a tab or a line
// end. Typing puts in printable, format and private-use characters.
qsizetype untypedCharacters(const QString& text)
{
    qsizetype count = 0;
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (!QChar::isPrint(c) && category != QChar::Other_Format && category != QChar::Other_PrivateUse)
            ++count;
    }
    return count;
}

// What the user puts into a box, however it comes (typed, pasted by key or menu, dropped,
// committed by an input method), keeps the box's typing rules: it brings no character that could
// not be typed, and it makes the text no longer than the box's limit, or than the text was. An
// entry that breaks them is refused whole: the box keeps its text. The program's own texts are
// shown whole, limit or not (setText starts a new undo history, so nothing can be undone), and an
// undo (which leaves something to redo) brings back what the box held.
// A box whose text is stored in upper case counts the length of its upper case, which can be
// longer than the text ("ß" is "SS"): what is stored keeps the limit as well.
class BoxEntryRule : public QValidator {
public:
    enum class Stored { AsTyped, UpperCase };

    BoxEntryRule(QLineEdit& box, int limit, Stored stored)
        : QValidator(&box), box_(box), limit_(limit), stored_(stored), before_(box.text())
    {
        // The validator sees the text after the entry; the text before it is kept here.
        connect(&box, &QLineEdit::textChanged, this, [this](const QString& text) { before_ = text; });
    }

    State validate(QString& input, int& /*pos*/) const override
    {
        if (!box_.isUndoAvailable() || box_.isRedoAvailable())
            return Acceptable;
        const qsizetype length = storedLength(input);
        const bool longer = length > limit_ && length > storedLength(before_);
        const bool untyped = untypedCharacters(input) > untypedCharacters(before_);
        return longer || untyped ? Invalid : Acceptable;
    }

private:
    qsizetype storedLength(const QString& text) const
    {
        return stored_ == Stored::UpperCase ? text.toUpper().size() : text.size();
    }

    QLineEdit& box_;
    int limit_;
    Stored stored_;
    QString before_;
};

// The message of a write (`notDone`: "saved", "deleted") of the row of IdTastatore `id` that
// another program deleted meanwhile.
QString rowGone(const QString& notDone, const QString& id)
{
    return QStringLiteral("The probe was not %1: the probe with IdTastatore %2 is no longer in table Tastatore of %3.")
        .arg(notDone, id, ProbeDatabasePath());
}

// Reads the probes again (the default query); when the table cannot be read, tells why `notDone`
// and gives false: the probe object, the screen and the lamp stay as they were.
bool readAgain(clsTastatore& probes, const QString& notDone)
{
    try {
        probes.Refresh();
    } catch (const RunTimeError& error) {
        MsgBox(notDone + QStringLiteral(": ") + failureReason(error), QMessageBox::Warning);
        return false;
    }
    return true;
}

}  // namespace

// A box of the editor: light grey without a border; with the focus bordered and light yellow. A
// character key or the Delete key turns the editor's lamp red; a number box holding 0 selects its
// text when it gets the focus, and one left holding no number keeps the focus. What the user puts
// in keeps the box's limit (BoxEntryRule).
class ProbeTextBox : public QLineEdit {
public:
    ProbeTextBox(frmTastatore& editor, QWidget* parent, const char* name, bool number, int limit,
                 BoxEntryRule::Stored stored = BoxEntryRule::Stored::AsTyped)
        : QLineEdit(parent), editor_(editor), number_(number)
    {
        setObjectName(QLatin1String(name));
        setFrame(false);
        setBoxColour(*this, BoxGrey);
        setValidator(new BoxEntryRule(*this, limit, stored));
        // An edit that no key brings (a paste from the context menu, a drop, an input method)
        // turns the lamp red as a typed key does: "Exit" must not leave it unsaved.
        connect(this, &QLineEdit::textEdited, [this] { editor_.RedSemaphore(); });
    }

    bool isNumberBox() const { return number_; }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QLineEdit::focusInEvent(event);
        setFrame(true);
        setBoxColour(*this, BoxFocused);
        if (!number_)
            return;
        const std::optional<double> value = readBoxNumber(text());
        if (value && *value == 0)
            setSelection(0, int(text().size()));
        else
            deselect();
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        setFrame(false);
        setBoxColour(*this, QApplication::palette().color(QPalette::Button));
        if (number_ && validatingMove(event->reason()) && !readBoxNumber(text()))
            editor_.boxLeftInvalid(this);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Delete)
            editor_.RedSemaphore();
        const QString typed = event->text();
        if (!typed.isEmpty())
            editor_.RedSemaphore();
        QLineEdit::keyPressEvent(event);
    }

private:
    frmTastatore& editor_;
    bool number_;
};

frmTastatore::frmTastatore(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmTastatore"));
    setWindowTitle(QStringLiteral(" --- Probe settings ---"));
    setFont(probeDialogFont());
    setProbeDialogBackground(*this);

    QFont labelFont = probeDialogFont();
    labelFont.setBold(true);
    auto label = [&](QWidget* owner, const char* name, const QString& text, const QRect& place) {
        auto* created = new QLabel(text, owner);
        created->setObjectName(QLatin1String(name));
        created->setFont(labelFont);
        created->setAttribute(Qt::WA_TranslucentBackground);
        created->setGeometry(place);
        return created;
    };

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setFrameShape(QFrame::Box);
    frame->setGeometry(twipsRect(240, 120, 8775, 2415));

    label(frame, "lblDescrizione", QStringLiteral("Description:"), twipsRect(240, 480, 1215, 255));
    // The description is stored in upper case (FormToObject): its 40 characters are counted so.
    txtDescrizione_ =
        new ProbeTextBox(*this, frame, "txtDescrizione", false, DescriptionLimit, BoxEntryRule::Stored::UpperCase);
    txtDescrizione_->setGeometry(twipsRect(1680, 480, 6900, 255));

    label(frame, "lblSfera", QStringLiteral("Coo Probe:"), twipsRect(240, 1080, 1215, 255));
    struct BoxPlace {
        const char* label;
        const char* box;
        const char* caption;
        int labelLeft, boxLeft, top, width, limit;
    };
    const std::array<BoxPlace, 7> places = {{
        {"lblX", "txtX", "X:", 1440, 1680, 1080, 900, 8},
        {"lblY", "txtY", "Y:", 2640, 2880, 1080, 900, 8},
        {"lblZ", "txtZ", "Z:", 3840, 4080, 1080, 900, 8},
        {"lblR", "txtR", "R:", 5040, 5280, 1080, 660, 8},
        {"lblXP", "txtXP", "X:", 2280, 2595, 1680, 660, 6},
        {"lblYP", "txtYP", "Y:", 3360, 3600, 1680, 660, 6},
        {"lblZP", "txtZP", "Z:", 4440, 4680, 1680, 660, 6},
    }};
    pointTipLabels_[0] =
        label(frame, "lblPunta", QStringLiteral("Terminale a punta:"), twipsRect(240, 1680, 2055, 255));
    for (size_t i = 0; i < places.size(); ++i) {
        const BoxPlace& p = places[i];
        QLabel* boxLabel = label(frame, p.label, QLatin1String(p.caption), twipsRect(p.labelLeft, p.top, 240, 255));
        if (i >= 4)
            pointTipLabels_[i - 3] = boxLabel;
        numberBoxes_[i] = new ProbeTextBox(*this, frame, p.box, true, p.limit);
        numberBoxes_[i]->setGeometry(twipsRect(p.boxLeft, p.top, p.width, 255));
    }

    QFont optionFont = probeDialogFont();
    optionFont.setBold(true);
    auto option = [&](QWidget* owner, const char* name, const QString& caption, const QRect& place) {
        auto* created = new QRadioButton(caption, owner);
        created->setObjectName(QLatin1String(name));
        created->setAutoExclusive(false);
        created->setFont(optionFont);
        created->setGeometry(place);
        return created;
    };
    optTouchStylus_ = option(frame, "OptTouchStylus", QStringLiteral("Touch Stylus"), twipsRect(6480, 960, 1815, 255));
    optRenny_ = option(frame, "OptRenny", QStringLiteral("Renishaw"), twipsRect(6480, 1320, 1815, 255));
    optTouchStylus_->setChecked(true);

    txtIdTastatore_ = new QLineEdit(frame);
    txtIdTastatore_->setObjectName(QStringLiteral("txtIdTastatore"));
    txtIdTastatore_->setReadOnly(true);
    txtIdTastatore_->hide();
    txtCodice_ = new ProbeTextBox(*this, frame, "txtCodice", false, 2);
    txtCodice_->hide();

    QLabel* caption = label(frame, "lblCaption", QString(), twipsRect(4320, 360, 3255, 375));
    QFont captionFont(QStringLiteral("Arial"));
    captionFont.setPointSize(13);
    captionFont.setBold(true);
    caption->setFont(captionFont);

    // Outside the frame, yet one group with the other two options.
    optHardProbe_ = option(this, "OptHardProbe", QStringLiteral("Hard Probe"), twipsRect(6720, 1800, 1815, 255));
    connect(optTouchStylus_, &QRadioButton::clicked, this, [this](bool checked) {
        runHandler([&] {
            if (!optionClickCancelled(optTouchStylus_, checked))
                OptTouchStylus_Click();
        });
    });
    connect(optRenny_, &QRadioButton::clicked, this, [this](bool checked) {
        runHandler([&] {
            if (!optionClickCancelled(optRenny_, checked))
                OptRenny_Click();
        });
    });
    connect(optHardProbe_, &QRadioButton::clicked, this, [this](bool checked) {
        runHandler([&] {
            if (!optionClickCancelled(optHardProbe_, checked))
                OptHardProbe_Click();
        });
    });

    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("Toolbar1"));
    toolbar_->setGeometry(twipsRect(240, 2760, 3720, 510));
    toolbar_->setIconSize(QSize(24, 24));
    toolbar_->setMovable(false);
    toolbar_->setContentsMargins(0, 0, 0, 0);
    toolbar_->layout()->setContentsMargins(0, 0, 0, 0);
    toolbar_->layout()->setSpacing(0);
    // The buttons show no caption; their names are their tooltips and what a screen reader reads.
    const std::array<std::pair<const char*, const char*>, 8> buttons = {{
        {"btnTop", "First"},
        {"btnPrev", "Previous"},
        {"btnNext", "Next"},
        {"btnLast", "Last"},
        {"btnNew", "New"},
        {"btnDel", "Delete"},
        {"btnSave", "Save"},
        {"btnRefresh", "Refresh"},
    }};
    for (const auto& [key, toolTip] : buttons) {
        const QString name = QLatin1String(key);
        QAction* action = toolbar_->addAction(QIcon(QStringLiteral(":/toolbar/") + name), QString());
        action->setObjectName(name);
        action->setToolTip(QLatin1String(toolTip));
        if (QWidget* button = toolbar_->widgetForAction(action)) {
            button->setObjectName(name);
            button->setAccessibleName(QLatin1String(toolTip));
            button->setFocusPolicy(Qt::NoFocus);
            button->setFixedSize(toolbar_->width() / 8, toolbar_->height());
        }
        connect(action, &QAction::triggered, this, [this, name] { runHandler([&] { Toolbar1_ButtonClick(name); }); });
    }

    imgGreen_ = new QLabel(this);
    imgGreen_->setObjectName(QStringLiteral("ImgGreen"));
    imgGreen_->setAccessibleName(QStringLiteral("Saved"));
    imgGreen_->setPixmap(QPixmap(QStringLiteral(":/lamps/green")));
    imgGreen_->setGeometry(twipsRect(4320, 2760, 480, 480));
    imgRed_ = new QLabel(this);
    imgRed_->setObjectName(QStringLiteral("ImgRed"));
    imgRed_->setAccessibleName(QStringLiteral("Not saved"));
    imgRed_->setPixmap(QPixmap(QStringLiteral(":/lamps/red")));
    imgRed_->setGeometry(twipsRect(4320, 2760, 480, 480));

    cmdEsci_ = new QPushButton(QStringLiteral("Exit"), this);
    cmdEsci_->setObjectName(QStringLiteral("cmdEsci"));
    cmdEsci_->setGeometry(twipsRect(7560, 2760, 1455, 555));
    cmdEsci_->setAutoDefault(false);
    QFont exitFont = probeDialogFont();
    exitFont.setBold(true);
    cmdEsci_->setFont(exitFont);
    connect(cmdEsci_, &QPushButton::clicked, this, [this] { runHandler([this] { cmdEsci_Click(); }); });

    // Load: the probe object on its first row, the saved lamp, the size and the model's layout.
    // The editor shows and writes every field: a table without one of them is not read.
    probes_ = std::make_unique<clsTastatore>(ProbeRow::All);
    ShowRecord();
    GreenSemaphore();
    // 9285 by 3975 twips with the border and the caption, as the main windows count theirs.
    setFixedSize(twips(9285) - 6, twips(3975) - 26);
    applyModelLayout();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    txtDescrizione_->setFocus(Qt::OtherFocusReason);
}

frmTastatore::~frmTastatore() = default;

void frmTastatore::applyModelLayout()
{
    const bool pramo = HasArmInterface() && ArmInterface().Name() == "Pramo";
    for (QLabel* label : pointTipLabels_)
        label->setVisible(pramo);
    for (size_t i = 4; i < numberBoxes_.size(); ++i)
        numberBoxes_[i]->setVisible(pramo);
    for (QRadioButton* option : {optTouchStylus_, optRenny_, optHardProbe_})
        option->setVisible(!pramo);
}

void frmTastatore::ClearControls()
{
    // Emptied as the program's own texts are set: Ctrl+Z brings back no text of the row shown before.
    txtCodice_->setText(QString());
    txtDescrizione_->setText(QString());
    txtIdTastatore_->setText(QString());
    for (ProbeTextBox* box : numberBoxes_)
        box->setText(QStringLiteral("0"));
    selectType(optTouchStylus_);
}

void frmTastatore::ShowRecord()
{
    ClearControls();
    shownTexts_.clear();
    shownType_ = nullptr;
    if (probes_->RecordCount() <= 0) {
        txtDescrizione_->setText(NoRecord);
        return;
    }
    txtIdTastatore_->setText(ValueText(probes_->GetFieldValue(QStringLiteral("IdTastatore"))));
    txtCodice_->setText(ValueText(probes_->GetFieldValue(QStringLiteral("Codice"))));
    txtDescrizione_->setText(ValueText(probes_->GetFieldValue(QStringLiteral("Descrizione"))));
    for (size_t i = 0; i < numberBoxes_.size(); ++i) {
        // What is stored: a number as a number, NULL as "0", and anything else (a text) as it is,
        // for the check before a save to refuse.
        const QVariant value = probes_->GetFieldValue(ProbeRow::name(NumberFields[i]));
        const bool number = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong ||
                            value.typeId() == QMetaType::Int;
        numberBoxes_[i]->setText(value.isNull() ? QStringLiteral("0")
                                 : number       ? boxNumber(value.toDouble())
                                                : ValueText(value));
    }
    // The box holds what it can of a long text: a description shown whole stays whole.
    shownTexts_.insert(txtDescrizione_, txtDescrizione_->text());
    for (const ProbeTextBox* box : numberBoxes_)
        shownTexts_.insert(box, box->text());
    const QString type = probes_->GetFieldValue(QStringLiteral("TipoTastatore")).toString();
    if (type == QLatin1String("R"))
        selectType(optRenny_);
    else if (type == QLatin1String("H"))
        selectType(optHardProbe_);
    else
        selectType(optTouchStylus_);
    shownType_ = selectedType();
}

bool frmTastatore::untouched(const QLineEdit* box) const
{
    const auto shown = shownTexts_.constFind(box);
    return !probes_->InsertPending() && shown != shownTexts_.constEnd() && *shown == box->text();
}

QRadioButton* frmTastatore::selectedType() const
{
    for (QRadioButton* option : {optRenny_, optHardProbe_, optTouchStylus_})
        if (option->isChecked())
            return option;
    return nullptr;
}

ProbeFields frmTastatore::changedFields() const
{
    // The code is not shown to be typed, and the id is the row's: neither is written.
    ProbeFields changed;
    if (!untouched(txtDescrizione_))
        changed |= ProbeField::Descrizione;
    for (size_t i = 0; i < numberBoxes_.size(); ++i)
        if (!untouched(numberBoxes_[i]))
            changed |= NumberFields[i];
    if (selectedType() != shownType_)
        changed |= ProbeField::TipoTastatore;
    return changed;
}

QString frmTastatore::notNumberMessage(size_t box) const
{
    if (untouched(numberBoxes_[box])) {
        const ProbeRow::FieldRead read = probes_->ReadField(NumberFields[box]);
        if (const auto* refused = std::get_if<RunTimeError>(&read))
            return NotNumbers + QStringLiteral(" (") + QString::fromStdString(refused->where()) + ')';
    }
    return NotNumbers;
}

void frmTastatore::GreenSemaphore()
{
    imgGreen_->show();
    imgRed_->hide();
}

void frmTastatore::RedSemaphore()
{
    imgRed_->show();
    imgGreen_->hide();
}

bool frmTastatore::DataSaved() const { return imgRed_->isHidden(); }

bool frmTastatore::ControllaInput()
{
    if (txtDescrizione_->text().trimmed().isEmpty()) {
        MsgBox(QStringLiteral("Enter description!"), QMessageBox::Warning);
        txtDescrizione_->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // A description that the user changed is stored in upper case, at most 40 characters of it; one
    // left as it was read is written back as it is.
    if (!untouched(txtDescrizione_) && txtDescrizione_->text().toUpper().size() > DescriptionLimit) {
        MsgBox(DescriptionTooLong, QMessageBox::Warning);
        txtDescrizione_->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // The point-tip boxes are checked on every model, shown or not.
    for (size_t i = 0; i < numberBoxes_.size(); ++i) {
        if (!readBoxNumber(numberBoxes_[i]->text())) {
            MsgBox(notNumberMessage(i), QMessageBox::Warning);
            numberBoxes_[i]->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    return true;
}

void frmTastatore::FormToObject()
{
    // The code is not staged: the editor never writes it (changedFields), a saved row keeps the
    // code it holds and a new row takes its code from the table.
    auto number = [](const QString& text) { return text.isEmpty() ? 0.0 : readBoxNumber(text).value_or(0.0); };
    probes_->setDescrizione(txtDescrizione_->text().toUpper());
    probes_->setX(number(numberBoxes_[0]->text()));
    probes_->setY(number(numberBoxes_[1]->text()));
    probes_->setZ(number(numberBoxes_[2]->text()));
    probes_->setR(number(numberBoxes_[3]->text()));
    probes_->setXP(number(numberBoxes_[4]->text()));
    probes_->setYP(number(numberBoxes_[5]->text()));
    probes_->setZP(number(numberBoxes_[6]->text()));
    // The id is not staged: a new row takes it from the table, and a saved row is written by the
    // id it was read with, whole.
    probes_->setTipoTastatore(optRenny_->isChecked()       ? QStringLiteral("R")
                              : optHardProbe_->isChecked() ? QStringLiteral("H")
                                                           : QStringLiteral("T"));
}

void frmTastatore::Toolbar1_ButtonClick(const QString& key)
{
    if (validationPending())
        return;  // the box left holding no number keeps the focus first
    if (key == QLatin1String("btnTop")) {
        probes_->MoveFirst();
        ShowRecord();
        GreenSemaphore();
    } else if (key == QLatin1String("btnPrev")) {
        probes_->MovePrevious();
        ShowRecord();
        GreenSemaphore();
    } else if (key == QLatin1String("btnNext")) {
        probes_->MoveNext();
        ShowRecord();
        GreenSemaphore();
    } else if (key == QLatin1String("btnLast")) {
        probes_->MoveLast();
        ShowRecord();
        GreenSemaphore();
    } else if (key == QLatin1String("btnNew")) {
        if (readAgain(*probes_, QStringLiteral("No new probe was begun, as the probes were not read again"))) {
            ClearControls();
            txtDescrizione_->setFocus(Qt::OtherFocusReason);
            probes_->Add();
            RedSemaphore();
        }
    } else if (key == QLatin1String("btnDel")) {
        const QString id = txtIdTastatore_->text();
        if (id.isEmpty()) {
            // No row on screen (an empty table, or a new row not saved yet): nothing to delete.
            Beep();
        } else {
            // ActiveProbeId is read now: a client may have chosen another probe meanwhile. The
            // row's id is compared as read: an id past 32 bits or a text is no active probe's.
            const ProbeRow::FieldRead shownId = probes_->ReadField(ProbeField::IdTastatore);
            const auto* readId = std::get_if<QVariant>(&shownId);
            if (readId && readId->toInt() == ActiveProbeId)
                MsgBox(QStringLiteral("Impossible to delete the active probe!"), QMessageBox::Critical);
            else
                try {
                    probes_->Delete();
                } catch (const RunTimeError& error) {
                    const QString why = failureReason(error);
                    if (error.number() == err::NoCurrentRecord) {
                        // Another program deleted it meanwhile: the probes as they are now.
                        notWritten(rowGone(QStringLiteral("deleted"), id));
                        if (!readAgain(*probes_, QStringLiteral("The probes were not read again")))
                            return;
                    } else if (!probes_->Written()) {
                        // Nothing deleted: what is on screen stays, unsaved edits and lamp with it.
                        notWritten(QStringLiteral("The probe was not deleted from table Tastatore, row "
                                                  "IdTastatore %1, of %2: %3")
                                       .arg(id, ProbeDatabasePath(), why));
                        txtDescrizione_->setFocus(Qt::OtherFocusReason);
                        return;
                    } else {
                        MsgBox(QStringLiteral("The probe was deleted from table Tastatore, row IdTastatore %1, of "
                                              "%2, but the table could not be read again: %3")
                                   .arg(id, ProbeDatabasePath(), why),
                               QMessageBox::Warning);
                    }
                }
            ShowRecord();
            GreenSemaphore();
        }
    } else if (key == QLatin1String("btnSave")) {
        if (txtDescrizione_->text() == NoRecord) {
            MsgBox(SaveFirst, QMessageBox::Warning);
            return;
        }
        if (!ControllaInput())
            return;
        // The row as the messages name it: the row on screen, whole as read, or the id that a new
        // row takes (none when it could not be found).
        const bool inserting = probes_->InsertPending();
        try {
            FormToObject();
            probes_->Save(changedFields());
        } catch (const RunTimeError& error) {
            const QString row = inserting ? ValueText(probes_->SavedIdTastatore()) : txtIdTastatore_->text();
            const QString inRow = row.isEmpty() ? QString() : QStringLiteral(", row IdTastatore %1,").arg(row);
            if (probes_->Written()) {
                // Saved; the row cannot be shown as stored until the table reads again.
                MsgBox(QStringLiteral("The probe was saved in table Tastatore%1 of %2, but the table could not be "
                                      "read again: %3")
                           .arg(inRow, ProbeDatabasePath(), failureReason(error)),
                       QMessageBox::Warning);
            } else if (error.number() == err::RowChanged) {
                // Another program wrote the row since it was shown: nothing is written, and the
                // row is shown as it is now, for the user to see what it holds and change it again.
                QString unread;
                try {
                    probes_->Resync();
                } catch (const RunTimeError& readError) {
                    unread = failureReason(readError);
                }
                if (unread.isEmpty()) {
                    ShowRecord();
                    GreenSemaphore();
                }
                notWritten(QStringLiteral("The probe was not saved: the probe with IdTastatore %1 in table Tastatore "
                                          "of %2 has changed since it was shown. %3")
                               .arg(row, ProbeDatabasePath(),
                                    unread.isEmpty() ? QStringLiteral("It is shown now as the table holds it.")
                                                     : QStringLiteral("The probes were not read again: ") + unread));
                // Read again or not, what is on screen stays: the row as it is now, or the edit.
                txtDescrizione_->setFocus(Qt::OtherFocusReason);
                return;
            } else if (error.number() != err::NoCurrentRecord) {
                // Nothing written: what is on screen stays, to be saved again.
                notWritten(QStringLiteral("The probe was not saved in table Tastatore%1 of %2: %3")
                               .arg(inRow, ProbeDatabasePath(), failureReason(error)));
                return;
            } else {
                notWritten(rowGone(QStringLiteral("saved"), row));
                // The edit stays on screen while the table cannot be read again.
                if (!readAgain(*probes_, QStringLiteral("The probes were not read again")))
                    return;
            }
        }
        ShowRecord();
        GreenSemaphore();
    } else if (key == QLatin1String("btnRefresh")) {
        if (readAgain(*probes_, QStringLiteral("The probes were not read again"))) {
            ShowRecord();
            GreenSemaphore();
        }
    }
    txtDescrizione_->setFocus(Qt::OtherFocusReason);
}

void frmTastatore::cmdEsci_Click()
{
    if (validationPending())
        return;
    if (!DataSaved()) {
        MsgBox(SaveFirst, QMessageBox::Warning);
        return;
    }
    if (!RenumberCodes())
        return;  // the editor stays open: the user may free the database and leave again
    probes_.reset();
    accept();
}

bool frmTastatore::RenumberCodes()
{
    if (probes_->RecordCount() <= 0)
        return true;
    try {
        probes_->RenumberCodes();
    } catch (const RunTimeError& error) {
        // Codes renumbered and only the reading after it failed: the editor closes all the same,
        // and releases the probe object that read.
        if (probes_->Written())
            return true;
        notWritten(QStringLiteral("The probe codes were not renumbered in table Tastatore of %1: %2")
                       .arg(ProbeDatabasePath(), failureReason(error)));
        return false;
    }
    return true;
}

void frmTastatore::notWritten(const QString& text) { MsgBox(text, QMessageBox::Warning); }

void frmTastatore::selectType(QRadioButton* option)
{
    for (QRadioButton* each : {optTouchStylus_, optRenny_, optHardProbe_})
        each->setChecked(each == option);
}

bool frmTastatore::optionClickCancelled(QRadioButton* option, bool checked)
{
    if (!validationPending())
        return false;
    option->setChecked(!checked);  // the click did not happen
    return true;
}

void frmTastatore::OptTouchStylus_Click()
{
    selectType(optTouchStylus_);
    RedSemaphore();
}

void frmTastatore::OptRenny_Click()
{
    selectType(optRenny_);
    RedSemaphore();
}

void frmTastatore::OptHardProbe_Click()
{
    selectType(optHardProbe_);
    RedSemaphore();
}

void frmTastatore::keyPressEvent(QKeyEvent* event)
{
    // Escape does not close the editor: it leaves through "Exit" or the close box.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmTastatore::boxLeftInvalid(ProbeTextBox* box)
{
    if (validating_ || validationPending())
        return;
    leftBox_ = box;
    QMetaObject::invokeMethod(
        this, [this] { runHandler([this] { validateLeftBox(); }); }, Qt::QueuedConnection);
}

void frmTastatore::validateLeftBox()
{
    QLineEdit* box = leftBox_.data();
    if (!box || !isVisible() || readBoxNumber(box->text())) {
        leftBox_.clear();
        return;
    }
    validating_ = true;
    MsgBox(NotNumbers, QMessageBox::Warning);
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
    validating_ = false;
    leftBox_.clear();
}

}  // namespace orvix
