#include "ui/records/records_tab.h"

#include "core/conversion.h"
#include "core/guess.h"
#include "core/records/copybook.h"
#include "core/records/shape.h"
#include "core/records/text_fields.h"
#include "core/records/writer.h"
#include "core/tables.h"
#include "ui/file_io.h"
#include "ui/guess_dialog.h"
#include "ui/qt_text.h"
#include "ui/records/mapped_file.h"
#include "ui/settings.h"
#include "ui/wait_cursor.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>
#include <QSet>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>

using namespace quorvex::records;

namespace {

const QString COPYBOOKS_KEY = QStringLiteral("records/copybooks");
const QString DATA_FOLDER_KEY = QStringLiteral("records/data_folder");
const QString COPYBOOK_FOLDER_KEY = QStringLiteral("records/copybook_folder");
const QString EXPORT_FOLDER_KEY = QStringLiteral("records/export_folder");
const QString RECORD_LENGTH_KEY = QStringLiteral("records/record_length");

const QStringList FRAMINGS{QStringLiteral("Fixed"),
                           QStringLiteral("Fixed, measured by DEPENDING ON"),
                           QStringLiteral("RDW"),
                           QStringLiteral("RDW little-endian"),
                           QStringLiteral("RDW little-endian after zeros"),
                           QStringLiteral("BDW"),
                           QStringLiteral("VBS")};
// The framing whose fixed records are as long as their DEPENDING ON counts make each.
constexpr int MEASURED = 1;
const QStringList FORMATS{QStringLiteral("JSONL"), QStringLiteral("CSV")};
// What alphanumeric values lose when exported, as the command line's --trim: right first, its
// default.
const QStringList TRIMS{QStringLiteral("Right"), QStringLiteral("Both"), QStringLiteral("None"),
                        QStringLiteral("Right, low-values too"),
                        QStringLiteral("Both, low-values too")};
constexpr Trim TRIM_BY_INDEX[] = {Trim::right, Trim::both, Trim::none, Trim::right_low,
                                  Trim::both_low};

constexpr int PROGRESS_STEPS = 1000;
constexpr int DUMP_WIDTH = 16;
// Where a line of the dump shows the hex digits and the characters of its bytes.
constexpr int DUMP_HEX = 10;
constexpr int DUMP_CHARS = DUMP_HEX + 3 * DUMP_WIDTH + 1;

enum TreeColumn { NAME, LEVEL, OFFSET, LENGTH, USAGE, PICTURE, VALUE };

QString app_name() {
    return QGuiApplication::applicationDisplayName();
}

bool is_copybook(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("cpy") || suffix == QLatin1String("cbl") ||
           suffix == QLatin1String("cob");
}

QString plural(std::uint64_t n, const QString& one, const QString& many) {
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

// The line the copybook error names, with a caret under its column.
QString marked_line(const CopybookError& e) {
    // Read again no further than the copybook could be, and never from a FIFO or a device, which
    // would wait for a writer or never end.
    constexpr qsizetype longest = 4096; // a line longer than this would not fit the box
    const QString path = QString::fromStdString(e.file());
    if (e.line() == 0 || !QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.read(static_cast<qint64>(max_copybook_size));
    qsizetype start = 0;
    for (std::uint32_t n = 1; n < e.line(); ++n) {
        const qsizetype eol = text.indexOf('\n', start);
        if (eol < 0)
            return {};
        start = eol + 1;
    }
    if (start >= text.size())
        return {};
    const qsizetype end = text.indexOf('\n', start);
    const QByteArray line = text.mid(start, (end < 0 ? text.size() : end) - start);
    if (line.size() > longest)
        return {};
    const QString shown = QString::fromUtf8(line).trimmed().isEmpty()
                              ? QString()
                              : QString::fromUtf8(line).remove(QLatin1Char('\r'));
    return shown + QLatin1Char('\n') +
           QString(static_cast<qsizetype>(e.column() ? e.column() - 1 : 0), QLatin1Char(' ')) +
           QLatin1Char('^');
}

} // namespace

RecordsTab::RecordsTab(QWidget* parent)
    : QWidget(parent) {
    btn_open_data = new QPushButton(tr("Open data file\u2026"), this);
    data_lbl = new QLabel(tr("No data file"), this);
    btn_open_copybook = new QPushButton(tr("Open copybook\u2026"), this);
    btn_no_copybook = new QPushButton(tr("Clear copybook"), this);
    copybook_lbl = new QLabel(tr("No copybook"), this);
    record_cbx = new QComboBox(this);
    record_cbx->setToolTip(tr("The copybook's record layout the file holds"));
    record_cbx->hide();
    cp_cbx = new LabeledCombo(tr("EBCDIC codepage:"), labels_of(quorvex::ALL_CODEPAGES), this);
    btn_guess = new QPushButton(tr("Guess"), this);
    btn_guess->setToolTip(tr("Guess the code page from the text fields of the first records"));
    errors_cbx = new LabeledCombo(tr("Errors:"), labels_of(quorvex::ERROR_MODES), this);
    framing_cbx = new LabeledCombo(tr("Framing:"), FRAMINGS, this);
    framing_cbx->setToolTip(
        tr("Fixed: records of the copybook's full length, or of the record length given.\n"
           "Fixed, measured by DEPENDING ON: each record as long as its counts make it.\n"
           "RDW: each record behind a record descriptor word (RECFM V).\n"
           "RDW little-endian: its length little-endian in bytes 0-1, then two zero bytes.\n"
           "RDW little-endian after zeros: two zero bytes, then its length little-endian.\n"
           "BDW: blocks of such records (RECFM VB). VBS: records spanning blocks."));
    record_length_lbl = new QLabel(tr("Record length:"), this);
    record_length_edit = new QLineEdit(this);
    record_length_edit->setValidator(new QIntValidator(1, MAX_RECORD_LENGTH, record_length_edit));
    record_length_edit->setPlaceholderText(tr("from copybook"));
    record_length_edit->setMaximumWidth(
        record_length_edit->fontMetrics().horizontalAdvance(QStringLiteral("from copybook")) + 24);
    record_length_lbl->setBuddy(record_length_edit);
    filter_lbl = new QLabel(tr("Filter:"), this);
    combo_filter_field = new QComboBox(this);
    combo_filter_field->setToolTip(tr("The column whose value the records must have"));
    combo_filter_field->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo_filter_field->setMinimumContentsLength(18);
    filter_lbl->setBuddy(combo_filter_field);
    combo_filter_op = new QComboBox(this);
    combo_filter_op->addItems({tr("="), tr("contains")});
    combo_filter_op->setToolTip(tr("=: the whole value, trailing spaces aside.\n"
                                   "contains: the text anywhere in the value."));
    edit_filter = new QLineEdit(this);
    edit_filter->setPlaceholderText(tr("value as the table shows it"));
    edit_filter->setToolTip(
        tr("Compared with the value as the table shows it: numbers with all their decimals, "
           "text decoded with the code page. Invalid values never match."));
    edit_filter->setClearButtonEnabled(true);
    btn_filter = new QPushButton(tr("Apply"), this);
    btn_filter->setToolTip(tr("Show only the records that match (Return in the value)"));
    btn_filter_clear = new QPushButton(tr("Clear"), this);
    btn_filter_clear->setToolTip(tr("Stop the filter and show every record"));
    goto_edit = new QLineEdit(this);
    goto_edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[1-9][0-9]{0,18}")), goto_edit));
    goto_edit->setPlaceholderText(tr("Go to record"));
    goto_edit->setMaximumWidth(
        goto_edit->fontMetrics().horizontalAdvance(QStringLiteral("Go to record 00")) + 24);
    format_cbx = new LabeledCombo(tr("Export as:"), FORMATS, this);
    trim_cbx = new LabeledCombo(tr("Trim:"), TRIMS, this);
    trim_cbx->lbl->setToolTip(
        tr("The spaces alphanumeric values lose: at their right, at both ends or "
           "none; \"low-values too\" drops X'00' bytes there as well"));
    zeros_chk = new QCheckBox(tr("Keep leading zeros"), this);
    zeros_chk->setToolTip(tr("Unsigned whole numbers of DISPLAY digits (PIC 9(n): account "
                             "numbers, ZIP codes) as text of all their digits"));
    position_chk = new QCheckBox(tr("Record and offset"), this);
    position_chk->setToolTip(tr("Each record's number and the offset of its first byte in the "
                                "file first, as \"record\" and \"offset\""));
    btn_export = new QPushButton(tr("Export\u2026"), this);
    btn_columns = new QToolButton(this);
    btn_columns->setText(tr("Columns"));
    btn_columns->setToolTip(tr("The fields the table shows"));
    btn_columns->setPopupMode(QToolButton::InstantPopup);
    btn_columns->setMenu(new QMenu(btn_columns));
    // Long paths give way to the controls; the tool tip shows them whole.
    for (QLabel* label : {data_lbl, copybook_lbl})
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fit_lbl = new QLabel(this);
    fit_lbl->setWordWrap(true);
    fit_lbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fit_lbl->hide();
    model_ = new RecordModel(this);
    table = new QTableView(this);
    table->setModel(model_);
    table->verticalHeader()->hide();
    // Rows of one height: the rows in view follow from the viewport's height.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(false);
    // Tab goes on to the next control; the arrow keys move between cells.
    table->setTabKeyNavigation(false);
    // Widths come from about a screenful of rows: Qt's thousand, of 32 KB records, froze the
    // window for seconds.
    table->horizontalHeader()->setResizeContentsPrecision(40);
    // The model has only the rows in view, and a row more cut off at the bottom: the view's own
    // scroll bar would span those alone.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    scroll_records = new QScrollBar(Qt::Vertical, this);
    scroll_records->hide();
    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
    fields = new QTreeWidget(this);
    fields->setHeaderLabels({tr("Field"), tr("Level"), tr("Offset"), tr("Length"), tr("Usage"),
                             tr("Picture"), tr("Value")});
    fields->setSelectionMode(QAbstractItemView::SingleSelection);
    dump = new TextArea(tr("The selected record's bytes"), this);
    dump->setReadOnly(true);
    count_lbl = new QLabel(this);
    progress_bar = new QProgressBar(this);
    progress_bar->setRange(0, PROGRESS_STEPS);
    progress_bar->hide();
    btn_cancel = new QPushButton(tr("Cancel"), this);
    btn_cancel->hide();
    btn_open_data->setShortcut(QKeySequence::Open);

    btn_open_data->setObjectName("btn_open_data");
    data_lbl->setObjectName("data_lbl");
    btn_open_copybook->setObjectName("btn_open_copybook");
    btn_no_copybook->setObjectName("btn_no_copybook");
    copybook_lbl->setObjectName("copybook_lbl");
    record_cbx->setObjectName("record_cbx");
    cp_cbx->setObjectName("cp_cbx");
    btn_guess->setObjectName("btn_guess");
    errors_cbx->setObjectName("errors_cbx");
    framing_cbx->setObjectName("framing_cbx");
    record_length_lbl->setObjectName("record_length_lbl");
    record_length_edit->setObjectName("record_length_edit");
    filter_lbl->setObjectName("filter_lbl");
    combo_filter_field->setObjectName("combo_filter_field");
    combo_filter_op->setObjectName("combo_filter_op");
    edit_filter->setObjectName("edit_filter");
    btn_filter->setObjectName("btn_filter");
    btn_filter_clear->setObjectName("btn_filter_clear");
    goto_edit->setObjectName("goto_edit");
    format_cbx->setObjectName("format_cbx");
    trim_cbx->setObjectName("trim_cbx");
    zeros_chk->setObjectName("zeros_chk");
    position_chk->setObjectName("position_chk");
    btn_export->setObjectName("btn_export");
    btn_columns->setObjectName("btn_columns");
    btn_columns->menu()->setObjectName("columns_menu");
    fit_lbl->setObjectName("fit_lbl");
    table->setObjectName("table");
    scroll_records->setObjectName("scroll_records");
    fields->setObjectName("fields");
    dump->setObjectName("dump");
    count_lbl->setObjectName("count_lbl");
    progress_bar->setObjectName("progress_bar");
    btn_cancel->setObjectName("btn_cancel");

    auto* file_row = new QHBoxLayout;
    file_row->addWidget(btn_open_data);
    file_row->addWidget(data_lbl, 1);
    file_row->addWidget(btn_open_copybook);
    file_row->addWidget(btn_no_copybook);
    file_row->addWidget(copybook_lbl, 1);
    file_row->addWidget(record_cbx);
    // Beside the copybook whose length it replaces, so that the selectors below show whole.
    file_row->addWidget(record_length_lbl);
    file_row->addWidget(record_length_edit);
    auto* settings_row = new QHBoxLayout;
    for (QWidget* widget : std::initializer_list<QWidget*>{cp_cbx, btn_guess, framing_cbx})
        settings_row->addWidget(widget);
    settings_row->addStretch(1);
    auto* filter_row = new QHBoxLayout;
    filter_row->addWidget(filter_lbl);
    filter_row->addWidget(combo_filter_field);
    filter_row->addWidget(combo_filter_op);
    filter_row->addWidget(edit_filter, 1);
    filter_row->addWidget(btn_filter);
    filter_row->addWidget(btn_filter_clear);
    filter_row->addStretch(1);
    // How invalid values show governs the table as the filter does; its row has the room.
    filter_row->addWidget(errors_cbx);
    auto* detail = new QSplitter(Qt::Horizontal, this);
    detail_ = detail;
    detail->setObjectName("detail_splitter");
    detail->addWidget(fields);
    detail->addWidget(dump);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName("records_splitter");
    auto* records = new QWidget(this);
    auto* records_row = new QHBoxLayout(records);
    records_row->setContentsMargins(0, 0, 0, 0);
    records_row->setSpacing(0);
    records_row->addWidget(table, 1);
    scroll_place_ = new QVBoxLayout;
    scroll_place_->addWidget(scroll_records);
    records_row->addLayout(scroll_place_);
    split->addWidget(records);
    split->addWidget(detail);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    auto* status_row = new QHBoxLayout;
    status_row->addWidget(count_lbl, 1);
    status_row->addWidget(progress_bar);
    status_row->addWidget(btn_cancel);
    for (QWidget* widget : std::initializer_list<QWidget*>{
             btn_columns, goto_edit, format_cbx, trim_cbx, zeros_chk, position_chk, btn_export})
        status_row->addWidget(widget);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(file_row);
    layout->addLayout(settings_row);
    layout->addLayout(filter_row);
    layout->addWidget(fit_lbl);
    layout->addWidget(split, 1);
    layout->addLayout(status_row);

    progress_timer_ = new QTimer(this);
    progress_timer_->setInterval(100);
    setAcceptDrops(true);
    remember_choice(cp_cbx, QStringLiteral("records/codepage"));
    remember_choice(errors_cbx, QStringLiteral("records/errors"));
    remember_choice(framing_cbx, QStringLiteral("records/framing"));
    remember_choice(format_cbx, QStringLiteral("records/format"));
    remember_choice(trim_cbx, QStringLiteral("records/trim"));
    remember_check(zeros_chk, QStringLiteral("records/keep_zeros"));
    remember_check(position_chk, QStringLiteral("records/position"));
    remember_sizes(split, QStringLiteral("records/split"));
    detail_placed_ = QSettings().contains(QStringLiteral("records/detail_split"));
    remember_sizes(detail, QStringLiteral("records/detail_split"));
    connect(detail, &QSplitter::splitterMoved, this, [this] { detail_placed_ = true; });
    const int length = QSettings().value(RECORD_LENGTH_KEY).toInt();
    if (length >= 1 && length <= MAX_RECORD_LENGTH)
        record_length_edit->setText(QString::number(length));

    connect(btn_open_data, &QPushButton::clicked, this, &RecordsTab::open_data);
    connect(btn_open_copybook, &QPushButton::clicked, this, &RecordsTab::open_copybook);
    connect(btn_no_copybook, &QPushButton::clicked, this, &RecordsTab::clear_copybook);
    connect(btn_export, &QPushButton::clicked, this, &RecordsTab::export_records);
    connect(btn_guess, &QPushButton::clicked, this, &RecordsTab::guess);
    connect(goto_edit, &QLineEdit::returnPressed, this, &RecordsTab::go_to_record);
    connect(btn_filter, &QPushButton::clicked, this, &RecordsTab::apply_filter);
    connect(edit_filter, &QLineEdit::returnPressed, this, &RecordsTab::apply_filter);
    connect(btn_filter_clear, &QPushButton::clicked, this, &RecordsTab::clear_filter);
    connect(btn_cancel, &QPushButton::clicked, this, [this] {
        if (export_) {
            export_->cancel();
        } else if (filter_job_) {
            filter_job_->cancel();
        } else if (indexer_) {
            // The filter waiting for the index goes with it.
            filter_.reset();
            indexer_->cancel();
        }
    });
    connect(progress_timer_, &QTimer::timeout, this, &RecordsTab::_show_progress);
    connect(framing_cbx->cbx, &QComboBox::currentIndexChanged, this, &RecordsTab::_reload);
    connect(record_cbx, &QComboBox::currentIndexChanged, this, &RecordsTab::_reload);
    for (QComboBox* combo : {cp_cbx->cbx, errors_cbx->cbx})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] {
            _configure_model();
            _restart_filter();
        });
    connect(record_length_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        QSettings().setValue(RECORD_LENGTH_KEY, text);
        _reload();
    });
    connect(table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &RecordsTab::_current_changed);
    if (MappingLosses* losses = MappingLosses::instance())
        connect(losses, &MappingLosses::lost, this, &RecordsTab::_reopen_lost_file);
    // The view scrolls itself to a current cell on the row cut off at the bottom: the window
    // moves instead, once the view is done with the cell.
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int rows) {
        if (!moving_ && rows > 0)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (const int rows = table->verticalScrollBar()->value(); rows > 0)
                        _scroll_to(model_->first() + static_cast<std::uint64_t>(rows));
                },
                Qt::QueuedConnection);
    });
    connect(scroll_records, &QScrollBar::valueChanged, this, [this](int value) {
        const std::uint64_t last = _last_first();
        if (!moving_ && value != scroll_value(model_->first(), last))
            _scroll_to(scroll_first(value, last));
    });
    // Steps count records even where a step of the bar's value spans many.
    connect(scroll_records, &QScrollBar::actionTriggered, this, [this](int action) {
        const std::uint64_t first = model_->first();
        const auto page = static_cast<std::uint64_t>(_page());
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            _scroll_to(first + 1);
            break;
        case QAbstractSlider::SliderSingleStepSub:
            _scroll_to(first - std::min<std::uint64_t>(first, 1));
            break;
        case QAbstractSlider::SliderPageStepAdd:
            _scroll_to(first + page);
            break;
        case QAbstractSlider::SliderPageStepSub:
            _scroll_to(first - std::min(first, page));
            break;
        default:
            return;
        }
        scroll_records->setSliderPosition(scroll_records->value());
    });
    connect(fields, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item && !syncing_)
            _select_place(item->data(NAME, Qt::UserRole).toInt());
    });
    _set_busy();
}

RecordsTab::~RecordsTab() {
    cancel();
}

bool RecordsTab::busy() const {
    return index_thread_ || filter_thread_ || export_thread_;
}

void RecordsTab::cancel() {
    _stop_filter();
    _update_count();
    _stop_index();
    if (export_thread_) {
        export_->cancel();
        export_thread_->wait();
        export_result_.outcome = RecordExport::Outcome::cancelled;
        _finish_export();
    }
}

Framing RecordsTab::_framing() const {
    static constexpr Framing BY_INDEX[] = {Framing::fixed,  Framing::fixed,      Framing::rdw,
                                           Framing::rdw_le, Framing::rdw_le_end, Framing::bdw,
                                           Framing::vbs};
    const int i = framing_cbx->cbx->currentIndex();
    return i >= 0 && i < static_cast<int>(std::size(BY_INDEX)) ? BY_INDEX[i] : Framing::fixed;
}

bool RecordsTab::_measured() const {
    return framing_cbx->cbx->currentIndex() == MEASURED;
}

std::size_t RecordsTab::_length() const {
    bool ok = false;
    const int length = record_length_edit->text().toInt(&ok);
    return ok && length >= 1 && length <= MAX_RECORD_LENGTH ? static_cast<std::size_t>(length) : 0;
}

std::uint32_t RecordsTab::_record() const {
    const int i = record_cbx->currentIndex();
    return i > 0 ? static_cast<std::uint32_t>(i) : 0;
}

void RecordsTab::guess() {
    if (export_thread_)
        return;
    std::string text;
    auto kind = quorvex::Sample::data;
    if (layout_) {
        kind = quorvex::Sample::records;
        const std::vector<quorvex::records::TextSpan> spans =
            quorvex::records::text_spans(*layout_, _record());
        std::string scratch;
        for (std::uint64_t i = 0; i < file_.count() && text.size() < quorvex::GUESS_PREFIX; ++i)
            quorvex::records::append_record_text(spans, file_.record(i, scratch), text);
    } else {
        text = file_.bytes().substr(0, quorvex::GUESS_PREFIX);
    }
    guess_codepage(this, QByteArray(text.data(), static_cast<qsizetype>(text.size())), cp_cbx,
                   kind);
}

void RecordsTab::open_data() {
    if (export_thread_)
        return;
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open data file"), last_folder(DATA_FOLDER_KEY), ALL_FILES_FILTER);
    if (path.isEmpty())
        return;
    set_last_folder(DATA_FOLDER_KEY, path);
    open_data_path(path);
}

void RecordsTab::open_copybook() {
    if (export_thread_)
        return;
    QString folder = last_folder(COPYBOOK_FOLDER_KEY);
    if (folder.isEmpty() && !data_path.isEmpty())
        folder = QFileInfo(data_path).absolutePath();
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open copybook"), folder,
                                     tr("COBOL copybooks (*.cpy *.cbl *.cob *.CPY *.CBL *.COB)") +
                                         QStringLiteral(";;") + ALL_FILES_FILTER);
    if (path.isEmpty())
        return;
    set_last_folder(COPYBOOK_FOLDER_KEY, path);
    open_copybook_path(path);
}

void RecordsTab::open_data_path(const QString& path) {
    if (export_thread_)
        return;
    _stop_index();
    QString error;
    RecordFile file;
    if (!file.open(path, error)) {
        QMessageBox::critical(this, app_name(), error);
        return;
    }
    filter_.reset();
    btn_columns->menu()->clear(); // a new file or copybook shows every column
    _stop_filter();
    // The table must not read the earlier file's records from the new file's bytes.
    model_->clear();
    file_ = std::move(file);
    data_path = path;
    data_lbl->setText(QDir::toNativeSeparators(path));
    data_lbl->setToolTip(data_lbl->text());
    emit data_opened(path);
    const QString folder = QFileInfo(path).absolutePath();
    const QVariantMap copybooks = QSettings().value(COPYBOOKS_KEY).toMap();
    const QString remembered = copybooks.value(folder).toString();
    if (!remembered.isEmpty() && remembered != copybook_path && QFileInfo(remembered).isFile()) {
        open_copybook_path(remembered);
        if (copybook_path == remembered)
            return;
    } else if (remembered.isEmpty() && !copybook_path.isEmpty()) {
        QVariantMap updated = copybooks;
        updated.insert(folder, copybook_path);
        QSettings().setValue(COPYBOOKS_KEY, updated);
    }
    _reload();
}

void RecordsTab::open_copybook_path(const QString& path) {
    if (export_thread_)
        return;
    std::shared_ptr<Layout> layout;
    QString error, detail;
    {
        WaitCursor wait;
        try {
            // A FIFO would hold the window until something writes to it.
            if (const QFileInfo info(path); info.exists() && !info.isFile() && !info.isDir())
                throw CopybookError(path.toStdString(), 0, 0, "cannot be read: not a regular file");
            layout = std::make_shared<Layout>(read_copybook(path.toStdString()));
            if (layout->records.empty())
                error = tr("%1: the copybook describes no record").arg(path);
            else
                // Built once here, so that a layout the engine cannot write fails at once.
                for (std::uint32_t r = 0; r < layout->records.size(); ++r)
                    RecordWriter check(*layout, r, WriterOptions{});
        } catch (const CopybookError& e) {
            error = QString::fromUtf8(e.what());
            detail = marked_line(e);
        } catch (const std::invalid_argument& e) {
            error = path + QStringLiteral(": ") + QString::fromUtf8(e.what());
        } catch (const std::bad_alloc&) {
            error = tr("Not enough memory to read %1").arg(path);
        }
    }
    if (!error.isEmpty()) {
        QMessageBox box(QMessageBox::Critical, tr("Copybook error"), error, QMessageBox::Ok, this);
        box.setObjectName("copybook_error");
        if (!detail.isEmpty()) {
            // The caret lines up only in a fixed-pitch font.
            box.setInformativeText(QStringLiteral("<pre>") + detail.toHtmlEscaped() +
                                   QStringLiteral("</pre>"));
        }
        box.exec();
        return;
    }
    filter_.reset();
    btn_columns->menu()->clear(); // a new file or copybook shows every column
    _stop_filter();
    _stop_index();
    copybook_path = path;
    layout_ = std::move(layout);
    copybook_lbl->setText(QDir::toNativeSeparators(path));
    copybook_lbl->setToolTip(copybook_lbl->text());
    {
        const QSignalBlocker block(record_cbx);
        record_cbx->clear();
        for (const Record& r : layout_->records)
            record_cbx->addItem(QString::fromStdString(r.name));
        record_cbx->setVisible(layout_->records.size() > 1);
    }
    if (!data_path.isEmpty()) {
        QVariantMap copybooks = QSettings().value(COPYBOOKS_KEY).toMap();
        copybooks.insert(QFileInfo(data_path).absolutePath(), path);
        QSettings().setValue(COPYBOOKS_KEY, copybooks);
    }
    _reload();
}

void RecordsTab::clear_copybook() {
    if (export_thread_ || !layout_)
        return;
    filter_.reset();
    btn_columns->menu()->clear(); // a new file or copybook shows every column
    _stop_filter();
    _stop_index();
    layout_.reset();
    copybook_path.clear();
    copybook_lbl->setText(tr("No copybook"));
    copybook_lbl->setToolTip({});
    record_cbx->clear();
    record_cbx->hide();
    if (!data_path.isEmpty()) {
        QVariantMap copybooks = QSettings().value(COPYBOOKS_KEY).toMap();
        copybooks.remove(QFileInfo(data_path).absolutePath());
        QSettings().setValue(COPYBOOKS_KEY, copybooks);
    }
    _reload();
}

void RecordsTab::_reload() {
    if (export_thread_)
        return;
    _stop_filter();
    _stop_index();
    fit_.clear();
    const Framing framing = _framing();
    const std::size_t length = _measured() ? 0 : _length();
    std::size_t layout_length = 0;
    bool varies = false;
    if (layout_) {
        const RecordShape form(*layout_, _record());
        layout_length = form.max_length();
        varies = form.varies();
    }
    bool index = framing != Framing::fixed;
    if (framing == Framing::fixed) {
        const std::size_t size = file_.bytes().size();
        if (_measured() && layout_ && varies) {
            index = true;
        } else if (const std::size_t fixed = length ? length : layout_length; fixed) {
            file_.set_fixed(fixed);
            if (layout_ && length && length != layout_length)
                fit_ << QString::fromStdString(describe_length(layout_length, length));
            if (size % fixed) {
                const Record* r = layout_ ? &layout_->records[_record()] : nullptr;
                const std::string fit = fixed_fit(file_.bytes().substr(0, FIT_HEAD), size, fixed,
                                                  r ? r->min_length : 0, r ? r->max_length : 0);
                fit_ << QString::fromStdString(fit) + QLatin1Char(' ') +
                            tr("The last record is %1 bytes, cut short.").arg(size % fixed);
            }
        } else {
            file_.clear();
            if (!data_path.isEmpty())
                fit_ << tr("Give a record length or open a copybook to see the records.");
        }
    }
    if (index)
        file_.set_indexed(framing, length, layout_, _record());
    _configure_model();
    if (index && !data_path.isEmpty())
        _start_index(framing, length);
    _restart_filter();
}

void RecordsTab::_configure_model() {
    const std::string_view page = name_of(quorvex::ALL_CODEPAGES, cp_cbx->currentText());
    const CharMode mode = error_mode_of(errors_cbx->currentText());
    _stop_filter();
    try {
        model_->configure(data_path.isEmpty() ? nullptr : &file_, layout_, _record(), page, mode);
    } catch (const quorvex::ConversionError& e) {
        QMessageBox::critical(this, app_name(), QString::fromUtf8(e.what()));
    } catch (const std::invalid_argument& e) {
        QMessageBox::critical(this, app_name(), QString::fromUtf8(e.what()));
    }
    _fit_columns();
    _fill_columns_menu();
    _fill_filter_fields();
    _clear_detail();
    _scroll_to(0);
    _select_position(0, 0, false);
    _update_count();
}

void RecordsTab::_fit_columns() {
    // A long text field gets a screenful, not its whole length.
    const int widest = table->fontMetrics().averageCharWidth() * 100;
    for (int c = 0; c < std::min(model_->columnCount(), 200); ++c) {
        table->resizeColumnToContents(c);
        table->setColumnWidth(c, std::min(table->columnWidth(c), widest));
    }
    _fit_number_columns();
}

void RecordsTab::_fit_number_columns() {
    // The rows measured are the first ones, with the smallest numbers; the last record's number
    // and offset must fit too.
    if (data_path.isEmpty())
        return;
    const QFontMetrics metrics = table->fontMetrics();
    const int margins =
        2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) +
        metrics.averageCharWidth();
    const auto widen = [&](int column, std::uint64_t largest) {
        const int needed = metrics.horizontalAdvance(QString::number(largest)) + margins;
        if (table->columnWidth(column) < needed)
            table->setColumnWidth(column, needed);
    };
    widen(0, file_.count());
    widen(1, file_.bytes().size());
}

void RecordsTab::_fill_columns_menu() {
    QMenu* menu = btn_columns->menu();
    const int columns = model_->columnCount();
    QStringList names;
    for (int c = RecordModel::FIRST_FIELD; c < columns; ++c)
        names << model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    // Another page or error mode shows the same columns; those put away stay away.
    QStringList before;
    QSet<QString> hidden;
    for (const QAction* action : menu->actions()) {
        before << action->text();
        if (!action->isChecked())
            hidden.insert(action->text());
    }
    if (before != names)
        hidden.clear();
    menu->clear();
    for (int c = 0; c < columns; ++c) {
        if (c < RecordModel::FIRST_FIELD) {
            table->setColumnHidden(c, false);
            continue;
        }
        const QString& name = names[c - RecordModel::FIRST_FIELD];
        const bool shown = !hidden.contains(name);
        table->setColumnHidden(c, !shown);
        QAction* action = menu->addAction(name);
        action->setCheckable(true);
        action->setChecked(shown);
        connect(action, &QAction::toggled, table,
                [this, c](bool shown) { table->setColumnHidden(c, !shown); });
    }
    btn_columns->setEnabled(columns > RecordModel::FIRST_FIELD + 1);
}

void RecordsTab::_fill_filter_fields() {
    const QString keep = filter_ ? filter_->field : combo_filter_field->currentText();
    const QSignalBlocker block(combo_filter_field);
    combo_filter_field->clear();
    for (int c = RecordModel::FIRST_FIELD; c < model_->columnCount(); ++c)
        combo_filter_field->addItem(
            model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), c);
    combo_filter_field->setCurrentIndex(std::max(0, combo_filter_field->findText(keep)));
    _set_busy();
}

void RecordsTab::apply_filter() {
    if (export_thread_ || combo_filter_field->currentIndex() < 0)
        return;
    filter_ = Filter{combo_filter_field->currentText(),
                     combo_filter_op->currentIndex() == 1 ? RecordFilter::Test::contains
                                                          : RecordFilter::Test::equals,
                     edit_filter->text()};
    _restart_filter();
}

void RecordsTab::clear_filter() {
    if (export_thread_)
        return;
    const std::optional<std::uint64_t> record = selected_;
    const int column = selected_column_;
    filter_.reset();
    _stop_filter();
    if (model_->filtered()) {
        model_->end_filter();
        _clear_detail();
        _scroll_to(0);
        // The record that was selected stays so.
        if (record)
            _select_position(model_->position_of(*record), column, true);
    }
    _set_busy();
    _update_count();
}

void RecordsTab::_restart_filter() {
    _stop_filter();
    if (!filter_) {
        _set_busy();
        return;
    }
    const int field = combo_filter_field->findText(filter_->field);
    if (field < 0 || data_path.isEmpty()) {
        filter_.reset();
        _set_busy();
        return;
    }
    if (index_thread_) {
        _set_busy();
        _update_count();
        return;
    }
    const int column = combo_filter_field->itemData(field).toInt();
    model_->begin_filter();
    _clear_detail();
    _scroll_to(0);
    filter_job_ = std::make_unique<RecordFilter>(file_, *model_, column, filter_->test,
                                                 filter_->value.toStdString());
    filter_result_ = {};
    const std::uint64_t generation = ++filter_generation_;
    const RecordFilter::Publish publish = [this, generation,
                                           column](std::vector<std::uint64_t>&& batch) {
        auto shared = std::make_shared<std::vector<std::uint64_t>>(std::move(batch));
        QMetaObject::invokeMethod(
            this,
            [this, generation, column, shared] {
                if (generation != filter_generation_)
                    return;
                const bool first = model_->total() == 0;
                model_->add_matches(*shared);
                _scroll_to(model_->first());
                if (first)
                    _select_position(0, column, false);
                _update_count();
            },
            Qt::QueuedConnection);
    };
    filter_thread_ = QThread::create(
        [this, job = filter_job_.get(), publish] { filter_result_ = job->run(publish); });
    filter_thread_->setObjectName("record_filter");
    connect(filter_thread_, &QThread::finished, this, [this, generation] {
        if (generation == filter_generation_ && filter_thread_)
            _filter_finished();
    });
    _set_busy();
    _update_count();
    progress_timer_->start();
    filter_thread_->start();
}

void RecordsTab::_stop_filter() {
    if (!filter_thread_)
        return;
    filter_job_->cancel();
    filter_thread_->wait();
    delete filter_thread_;
    filter_thread_ = nullptr;
    filter_job_.reset();
    ++filter_generation_;
    _set_busy();
}

void RecordsTab::_filter_finished() {
    filter_thread_->wait();
    delete filter_thread_;
    filter_thread_ = nullptr;
    filter_job_.reset();
    _set_busy();
    _update_count();
    emit filtered();
}

void RecordsTab::_start_index(Framing framing, std::size_t length) {
    indexer_ = std::make_unique<RecordIndexer>(file_.bytes(), framing, length, layout_, _record());
    index_result_ = {};
    const std::uint64_t generation = ++generation_;
    const RecordIndexer::Publish publish = [this, generation,
                                            after = after_index_batch](RecordFile::Batch&& batch) {
        auto shared = std::make_shared<RecordFile::Batch>(std::move(batch));
        QMetaObject::invokeMethod(
            this,
            [this, generation, shared] {
                if (generation != generation_)
                    return;
                const bool first = file_.count() == 0;
                file_.append(std::move(*shared));
                model_->refresh_rows();
                _scroll_to(model_->first());
                if (first && model_->total() > 0) {
                    _fit_columns();
                    _select_position(0, 0, false);
                }
                _update_count();
            },
            Qt::QueuedConnection);
        if (after)
            after();
    };
    index_thread_ = QThread::create(
        [this, indexer = indexer_.get(), publish] { index_result_ = indexer->run(publish); });
    index_thread_->setObjectName("record_index");
    connect(index_thread_, &QThread::finished, this, [this, generation] {
        if (generation == generation_ && index_thread_) {
            index_thread_->wait();
            delete index_thread_;
            index_thread_ = nullptr;
            _index_finished(index_result_);
        }
    });
    _set_busy();
    progress_timer_->start();
    index_thread_->start();
}

void RecordsTab::_stop_index() {
    if (!index_thread_)
        return;
    indexer_->cancel();
    index_thread_->wait();
    delete index_thread_;
    index_thread_ = nullptr;
    indexer_.reset();
    ++generation_;
    _set_busy();
}

void RecordsTab::_index_finished(const RecordIndexer::Result& result) {
    indexer_.reset();
    if (result.cancelled)
        fit_ << tr("The records stop after record %1: the indexing was cancelled.")
                    .arg(result.records);
    else if (!result.error.isEmpty())
        fit_ << tr("The records stop after record %1: %2").arg(result.records).arg(result.error);
    if (layout_ && (result.shorter || result.longer))
        fit_ << QString::fromStdString(
            describe_fit(layout_->records[_record()], {result.shorter, result.longer,
                                                       result.first_odd, result.first_odd_length}));
    _set_busy();
    _update_count();
    emit indexed();
    _restart_filter();
}

void RecordsTab::_update_count() {
    _fit_number_columns();
    fit_lbl->setText(fit_.join(QLatin1Char('\n')));
    fit_lbl->setVisible(!fit_.isEmpty());
    if (data_path.isEmpty()) {
        count_lbl->clear();
        return;
    }
    QString text = plural(file_.count(), tr("record"), tr("records"));
    if (index_thread_)
        text += tr(" so far, indexing\u2026");
    if (filter_ && index_thread_) {
        text += tr(" The filter starts when the index is done.");
    } else if (model_->filtered()) {
        const std::uint64_t found = model_->matches().size();
        const std::uint64_t read = filter_job_ ? filter_job_->done() : filter_result_.read;
        const QString verb = found == 1 ? tr("matches") : tr("match");
        if (filter_job_)
            text = tr("%1 of the first %2 %3, filtering\u2026")
                       .arg(found)
                       .arg(plural(read, tr("record"), tr("records")), verb);
        else if (filter_result_.cancelled)
            text = tr("%1 of the first %2 %3; the filter was stopped.")
                       .arg(found)
                       .arg(plural(read, tr("record"), tr("records")), verb);
        else
            text =
                tr("%1 of %2 %3").arg(found).arg(plural(read, tr("record"), tr("records")), verb);
    }
    count_lbl->setText(text);
}

void RecordsTab::_set_busy() {
    const bool exporting = export_thread_ != nullptr;
    for (QWidget* w :
         std::initializer_list<QWidget*>{btn_open_data, btn_open_copybook, btn_no_copybook,
                                         framing_cbx, record_length_edit, record_cbx, btn_guess})
        w->setEnabled(!exporting);
    const bool can_filter = !exporting && combo_filter_field->count() > 0;
    for (QWidget* w : std::initializer_list<QWidget*>{combo_filter_field, combo_filter_op,
                                                      edit_filter, btn_filter})
        w->setEnabled(can_filter);
    btn_filter_clear->setEnabled(!exporting && (filter_ || model_->filtered()));
    btn_export->setEnabled(!busy());
    const bool working = busy();
    progress_bar->setVisible(working);
    btn_cancel->setVisible(working);
    if (!working) {
        progress_timer_->stop();
        progress_bar->setValue(0);
    }
    emit busy_changed(working);
}

void RecordsTab::_show_progress() {
    const double total = static_cast<double>(file_.bytes().size());
    double done = 0;
    if (export_)
        done = static_cast<double>(export_->done());
    else if (indexer_)
        done = static_cast<double>(indexer_->done());
    if (filter_job_ && !export_) {
        const auto records = static_cast<double>(filter_job_->total());
        progress_bar->setValue(
            records > 0 ? static_cast<int>(PROGRESS_STEPS * filter_job_->done() / records) : 0);
    } else {
        progress_bar->setValue(total > 0 ? static_cast<int>(PROGRESS_STEPS * done / total) : 0);
    }
    _update_count();
}

void RecordsTab::go_to_record() {
    bool ok = false;
    const std::uint64_t n = goto_edit->text().toULongLong(&ok);
    if (!ok || n < 1)
        return;
    if (n > file_.count()) {
        QMessageBox::information(this, app_name(),
                                 tr("There is no record %1: the file has %2%3.")
                                     .arg(n)
                                     .arg(plural(file_.count(), tr("record"), tr("records")),
                                          index_thread_ ? tr(" so far") : QString()));
        return;
    }
    std::uint64_t position = model_->position_of(n - 1);
    if (position >= model_->total() && model_->filtered()) {
        const QString text =
            filter_job_ ? tr("Record %1 is not among the matches the filter has found so far.")
                        : tr("Record %1 does not match the filter.");
        if (QMessageBox::question(this, app_name(),
                                  text.arg(n) + QLatin1Char(' ') +
                                      tr("Clear the filter and go to it?")) != QMessageBox::Yes)
            return;
        clear_filter();
        position = model_->position_of(n - 1);
    }
    _select_position(position, selected_column_, true);
}

int RecordsTab::scroll_value(std::uint64_t first, std::uint64_t last) noexcept {
    first = std::min(first, last);
    if (last <= INT_MAX)
        return static_cast<int>(first);
    __extension__ using Wide = unsigned __int128;
    return static_cast<int>(Wide{first} * INT_MAX / last);
}

std::uint64_t RecordsTab::scroll_first(int value, std::uint64_t last) noexcept {
    const auto v = static_cast<std::uint64_t>(std::clamp(value, 0, INT_MAX));
    if (last <= INT_MAX)
        return std::min(v, last);
    // Rounded up, so that the value comes back the same.
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::uint64_t>((Wide{v} * last + INT_MAX - 1) / INT_MAX);
}

int RecordsTab::_page() const {
    return std::max(1, table->viewport()->height() / table->verticalHeader()->defaultSectionSize());
}

std::uint64_t RecordsTab::_last_first() const {
    const std::uint64_t total = model_->total();
    const auto page = static_cast<std::uint64_t>(_page());
    return total > page ? total - page : 0;
}

void RecordsTab::_scroll_to(std::uint64_t first) {
    const QScopedValueRollback moving(moving_, true);
    const int page = _page();
    const std::uint64_t last = _last_first();
    first = std::min(first, last);
    model_->set_window(first, page + 1);
    scroll_records->setRange(0, scroll_value(last, last));
    scroll_records->setPageStep(page);
    scroll_records->setValue(scroll_value(first, last));
    scroll_records->setVisible(last > 0);
    const int row = selected_ ? model_->row_of(*selected_) : -1;
    if (row >= 0)
        table->selectionModel()->setCurrentIndex(model_->index(row, selected_column_),
                                                 QItemSelectionModel::ClearAndSelect);
    else
        table->selectionModel()->clear();
    table->verticalScrollBar()->setValue(0);
}

void RecordsTab::_bring_into_view(std::uint64_t position, bool center) {
    const auto page = static_cast<std::uint64_t>(_page());
    std::uint64_t first = model_->first();
    if (center)
        first = position - std::min(position, page / 2);
    else if (position < first)
        first = position;
    else if (position - first >= page)
        first = position - page + 1;
    _scroll_to(first);
}

void RecordsTab::_select_position(std::uint64_t position, int column, bool center) {
    if (position >= model_->total())
        return;
    _bring_into_view(position, center);
    const int row = model_->row_of(model_->record_at(position));
    table->setCurrentIndex(model_->index(row, std::clamp(column, 0, model_->columnCount() - 1)));
}

bool RecordsTab::eventFilter(QObject* watched, QEvent* event) {
    const std::uint64_t total = model_->total();
    if (watched == table->viewport() && event->type() == QEvent::Resize) {
        // Beside the rows alone, as the view's own bar would be.
        const QRect rows = table->viewport()->geometry();
        scroll_place_->setContentsMargins(0, rows.top(), 0, table->height() - rows.bottom() - 1);
        _scroll_to(model_->first());
    } else if (watched == table->viewport() && event->type() == QEvent::Wheel && total > 0) {
        const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
        if (std::abs(delta.x()) > std::abs(delta.y()))
            return false;
        wheel_rest_ += delta.y();
        const int notches = wheel_rest_ / QWheelEvent::DefaultDeltasPerStep;
        wheel_rest_ -= notches * QWheelEvent::DefaultDeltasPerStep;
        const auto rows = static_cast<std::uint64_t>(std::abs(notches)) *
                          static_cast<std::uint64_t>(QApplication::wheelScrollLines());
        const std::uint64_t first = model_->first();
        if (notches > 0)
            _scroll_to(first - std::min(first, rows));
        else if (notches < 0)
            _scroll_to(first + rows);
        return true;
    } else if (watched == table && event->type() == QEvent::KeyPress && total > 0) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool control = key->modifiers() & Qt::ControlModifier;
        const auto page = static_cast<std::uint64_t>(_page());
        const std::uint64_t at = selected_ ? model_->position_of(*selected_) : total;
        // With no record selected, or none of these, a move starts at the top of the view.
        const bool none = at >= total;
        std::uint64_t to = model_->first();
        switch (key->key()) {
        case Qt::Key_Up:
            if (!none)
                to = at - std::min<std::uint64_t>(at, 1);
            break;
        case Qt::Key_Down:
            if (!none)
                to = std::min(at + 1, total - 1);
            break;
        case Qt::Key_PageUp:
            if (!none)
                to = at - std::min(at, page);
            break;
        case Qt::Key_PageDown:
            if (!none)
                to = std::min(at + page, total - 1);
            break;
        case Qt::Key_Home:
            if (!control)
                return false;
            to = 0;
            break;
        case Qt::Key_End:
            if (!control)
                return false;
            to = total - 1;
            break;
        default:
            return false;
        }
        _select_position(to, selected_column_, false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void RecordsTab::_current_changed(const QModelIndex& current, const QModelIndex&) {
    if (!current.isValid() || syncing_ || moving_)
        return;
    const std::uint64_t record = model_->record_of(current.row());
    selected_ = record;
    selected_column_ = current.column();
    if (shown_record_ != record)
        _show_record(record);
    const FieldPlace* place = model_->column_place(current.column());
    if (!place)
        return;
    const auto i = static_cast<std::size_t>(place - model_->places().data());
    if (i < tree_items_.size() && tree_items_[i]) {
        syncing_ = true;
        fields->setCurrentItem(tree_items_[i]);
        fields->scrollToItem(tree_items_[i]);
        syncing_ = false;
        _select_place(static_cast<int>(i));
    }
}

void RecordsTab::_clear_detail() {
    selected_.reset();
    shown_record_.reset();
    fields->clear();
    tree_items_.clear();
    dump->clear();
    dump_bytes_.clear();
    highlight_ = {0, 0};
}

void RecordsTab::_show_record(std::uint64_t record) {
    shown_record_ = record;
    std::string scratch;
    const std::string_view bytes = file_.record(record, scratch);
    dump_bytes_.assign(bytes.substr(0, static_cast<std::size_t>(DUMP_LIMIT)));
    highlight_ = {0, 0};

    const TextTable* text = model_->text_table();
    QString lines;
    for (std::size_t at = 0; at < dump_bytes_.size(); at += DUMP_WIDTH) {
        const std::size_t n = std::min<std::size_t>(DUMP_WIDTH, dump_bytes_.size() - at);
        QString line = QStringLiteral("%1  ").arg(at, 8, 16, QLatin1Char('0')).toUpper();
        QString chars;
        for (std::size_t j = 0; j < DUMP_WIDTH; ++j) {
            if (j >= n) {
                line += QStringLiteral("   ");
                continue;
            }
            const auto b = static_cast<std::uint8_t>(dump_bytes_[at + j]);
            line += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0')).toUpper();
            const char32_t c = text ? text->character(b) : 0;
            chars += c >= 0x20 && c < 0xFFFF && !(c >= 0x7F && c < 0xA0) && !text->bad(b)
                         ? QChar(static_cast<char16_t>(c))
                         : QLatin1Char('.');
        }
        if (!lines.isEmpty())
            lines += QLatin1Char('\n');
        lines += line + QLatin1Char(' ') + chars;
    }
    if (static_cast<qsizetype>(bytes.size()) > DUMP_LIMIT)
        lines += QLatin1Char('\n') + tr("\u2026 %1 bytes in all").arg(bytes.size());
    dump->setPlainText(lines);

    fields->clear();
    tree_items_.assign(model_->places().size(), nullptr);
    const Layout* layout = model_->layout();
    if (!layout)
        return;
    std::vector<QTreeWidgetItem*> by_depth;
    const std::uint32_t top = model_->record_item();
    const auto depth_of = [&](std::uint32_t item) {
        std::size_t depth = 0;
        for (std::uint32_t i = item; i != top && i != no_item; i = layout->items[i].parent)
            ++depth;
        return depth;
    };
    for (std::size_t p = 0; p < model_->places().size(); ++p) {
        const FieldPlace& place = model_->places()[p];
        const Item& item = layout->items[place.item];
        const FieldSpan span = model_->span(place, bytes);
        if (span.where == Location::Where::past_count)
            continue;
        const std::size_t depth = depth_of(place.item);
        QTreeWidgetItem* parent =
            depth > 0 && depth - 1 < by_depth.size() ? by_depth[depth - 1] : nullptr;
        auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(fields);
        QString name =
            item.name.empty() ? QStringLiteral("FILLER") : QString::fromStdString(item.name);
        if (item.is_table && !place.subscripts.empty())
            name += QStringLiteral(" (%1)").arg(place.subscripts.back() + 1);
        node->setText(NAME, name);
        node->setText(LEVEL, QStringLiteral("%1").arg(item.level, 2, 10, QLatin1Char('0')));
        // A count out of range, or one the record ends before, leaves no place to show.
        const QString unknown = QStringLiteral("?");
        node->setText(OFFSET, span.present ? QString::number(span.offset) : unknown);
        node->setText(LENGTH,
                      span.present && span.length_known ? QString::number(span.length) : unknown);
        if (!item.is_group) {
            node->setText(USAGE, usage_name(item.format.usage));
            node->setText(PICTURE, QString::fromStdString(item.picture));
            const FieldValue v = model_->value(place, bytes);
            node->setText(VALUE, v.text);
            node->setToolTip(VALUE, v.tip);
            if (v.state == FieldValue::State::invalid || v.state == FieldValue::State::unplaced) {
                node->setForeground(VALUE, QColor(0xB0, 0x00, 0x00));
                node->setBackground(VALUE, QColor(0xFF, 0xE4, 0xE4));
            } else if (v.state == FieldValue::State::missing) {
                node->setText(VALUE, tr("(past the end)"));
                // Subdued as a placeholder is, which both palettes keep legible on the base.
                node->setForeground(VALUE, fields->palette().color(QPalette::PlaceholderText));
            }
            if (v.number)
                node->setTextAlignment(VALUE, Qt::AlignRight | Qt::AlignVCenter);
        }
        for (int c : {LEVEL, OFFSET, LENGTH})
            node->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        node->setToolTip(NAME, place.name);
        node->setData(NAME, Qt::UserRole, static_cast<int>(p));
        node->setData(OFFSET, Qt::UserRole,
                      static_cast<qulonglong>(span.present ? span.offset : 0));
        node->setData(LENGTH, Qt::UserRole,
                      static_cast<qulonglong>(span.present && span.length_known ? span.length : 0));
        tree_items_[p] = node;
        by_depth.resize(depth + 1);
        by_depth[depth] = node;
    }
    fields->expandAll();
    int needed = 2 * fields->frameWidth() + fields->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c <= VALUE; ++c) {
        fields->resizeColumnToContents(c);
        needed += fields->columnWidth(c);
    }
    // The values stand right-aligned in the last column: the tree widens to show them whole, up to
    // two thirds of the room, until the user places the divider.
    const int room = detail_->width() - detail_->handleWidth();
    if (!detail_placed_ && room > 0 && needed > fields->width()) {
        const int tree = std::min(needed, room * 2 / 3);
        detail_->setSizes({tree, room - tree});
    }
}

void RecordsTab::_select_place(int p) {
    if (p < 0 || static_cast<std::size_t>(p) >= tree_items_.size() || !tree_items_[p])
        return;
    QTreeWidgetItem* node = tree_items_[static_cast<std::size_t>(p)];
    _highlight(node->data(OFFSET, Qt::UserRole).toULongLong(),
               node->data(LENGTH, Qt::UserRole).toULongLong());
    const int column = model_->places()[static_cast<std::size_t>(p)].column;
    if (column < 0 || !shown_record_ || syncing_)
        return;
    const std::uint64_t position = model_->position_of(*shown_record_);
    if (position >= model_->total())
        return;
    syncing_ = true;
    selected_ = shown_record_;
    selected_column_ = column;
    _bring_into_view(position, false);
    table->scrollTo(table->currentIndex());
    syncing_ = false;
}

void RecordsTab::_highlight(std::size_t offset, std::size_t length) {
    highlight_ = {offset, length};
    QList<QTextEdit::ExtraSelection> selections;
    const std::size_t end = std::min(offset + length, dump_bytes_.size());
    QTextCharFormat format;
    format.setBackground(palette().highlight());
    format.setForeground(palette().highlightedText());
    for (std::size_t at = offset; at < end;) {
        const std::size_t line = at / DUMP_WIDTH;
        const std::size_t first = at % DUMP_WIDTH;
        const std::size_t last = std::min<std::size_t>(DUMP_WIDTH, first + (end - at));
        const QTextBlock block = dump->document()->findBlockByNumber(static_cast<int>(line));
        for (const auto& [from, to] : {std::pair{DUMP_HEX + 3 * static_cast<int>(first),
                                                 DUMP_HEX + 3 * static_cast<int>(last) - 1},
                                       std::pair{DUMP_CHARS + static_cast<int>(first),
                                                 DUMP_CHARS + static_cast<int>(last)}}) {
            QTextEdit::ExtraSelection s;
            s.format = format;
            s.cursor = QTextCursor(block);
            s.cursor.setPosition(block.position() + from);
            s.cursor.setPosition(block.position() + to, QTextCursor::KeepAnchor);
            selections << s;
        }
        at += last - first;
    }
    dump->setExtraSelections(selections);
    if (!selections.isEmpty())
        dump->setTextCursor(QTextCursor(selections.front().cursor.block()));
}

void RecordsTab::export_records() {
    if (busy())
        return;
    if (data_path.isEmpty() || !layout_) {
        QMessageBox::information(this, app_name(),
                                 tr("Open a data file and its copybook to export its records."));
        return;
    }
    std::shared_ptr<const RecordNumbers> only;
    if (model_->filtered()) {
        const std::size_t found = model_->matches().size();
        QMessageBox question(QMessageBox::Question, app_name(),
                             tr("The filter shows %1. Export only those, or every record of the "
                                "file?")
                                 .arg(plural(found, tr("record"), tr("records"))),
                             QMessageBox::Cancel, this);
        question.setObjectName("export_filtered_question");
        QPushButton* matching = question.addButton(tr("Matching records"), QMessageBox::AcceptRole);
        QPushButton* every = question.addButton(tr("All records"), QMessageBox::AcceptRole);
        matching->setObjectName("btn_export_matching");
        every->setObjectName("btn_export_all");
        question.setDefaultButton(matching);
        question.exec();
        if (question.clickedButton() == matching)
            only = std::make_shared<const RecordNumbers>(model_->matches());
        else if (question.clickedButton() != every)
            return;
    }
    const bool csv = format_cbx->cbx->currentIndex() == 1;
    QString folder = last_folder(EXPORT_FOLDER_KEY);
    if (folder.isEmpty())
        folder = QFileInfo(data_path).absolutePath();
    const QString suggested =
        QDir(folder).filePath(QFileInfo(data_path).completeBaseName() +
                              (csv ? QStringLiteral(".csv") : QStringLiteral(".jsonl")));
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Export records"), suggested,
                                     (csv ? tr("CSV (*.csv)") : tr("JSON lines (*.jsonl)")) +
                                         QStringLiteral(";;") + ALL_FILES_FILTER);
    if (path.isEmpty())
        return;
    set_last_folder(EXPORT_FOLDER_KEY, path);
    RecordExport::Settings settings;
    settings.layout = layout_;
    settings.record = _record();
    settings.options.format = csv ? Format::csv : Format::jsonl;
    const int trim = trim_cbx->cbx->currentIndex();
    settings.options.trim = trim >= 0 && trim < static_cast<int>(std::size(TRIM_BY_INDEX))
                                ? TRIM_BY_INDEX[trim]
                                : Trim::right;
    settings.options.keep_zeros = zeros_chk->isChecked();
    settings.options.position = position_chk->isChecked();
    settings.options.page = name_of(quorvex::ALL_CODEPAGES, cp_cbx->currentText());
    settings.options.mode = error_mode_of(errors_cbx->currentText());
    settings.framing = _framing();
    settings.measured = _measured();
    settings.length = settings.framing == Framing::fixed && !settings.measured ? _length() : 0;
    settings.only = std::move(only);
    export_ = std::make_unique<RecordExport>(data_path, path, std::move(settings));
    export_result_ = {};
    export_thread_ = QThread::create([this, job = export_.get()] { export_result_ = job->run(); });
    export_thread_->setObjectName("record_export");
    connect(export_thread_, &QThread::finished, this, &RecordsTab::_finish_export);
    _set_busy();
    progress_timer_->start();
    export_thread_->start();
}

void RecordsTab::_finish_export() {
    if (!export_thread_)
        return;
    export_thread_->wait();
    delete export_thread_;
    export_thread_ = nullptr;
    const QString destination = export_->destination();
    export_.reset();
    const RecordExport::Result result = std::move(export_result_);
    _set_busy();
    switch (result.outcome) {
    case RecordExport::Outcome::cancelled:
        break;
    case RecordExport::Outcome::failed:
        QMessageBox::critical(this, tr("Export error"), result.message);
        break;
    case RecordExport::Outcome::done: {
        QString text = tr("Exported %1 to %2")
                           .arg(plural(result.records, tr("record"), tr("records")),
                                QDir::toNativeSeparators(destination));
        for (const std::string& line : result.summary)
            text += QLatin1Char('\n') + QString::fromStdString(line);
        QMessageBox::information(this, app_name(), text);
        break;
    }
    }
    _reopen_lost_file();
}

void RecordsTab::_reopen_lost_file() {
    // An export reads the file on its own and says how it failed; the records wait for its end.
    if (!file_.lost() || export_thread_)
        return;
    const std::uint64_t before = file_.bytes().size();
    _stop_filter();
    _stop_index();
    // The table must not read the lost bytes, nor the earlier records from the new bytes.
    model_->clear();
    QString error;
    RecordFile file;
    const bool opened = file.open(data_path, error);
    file_ = opened ? std::move(file) : RecordFile();
    _reload();
    const QString path = QDir::toNativeSeparators(data_path);
    const std::uint64_t now = file_.bytes().size();
    if (!opened)
        fit_.prepend(tr("%1 changed while it was shown. %2").arg(path, error));
    else if (now < before)
        fit_.prepend(tr("%1 shrank from %2 to %3 bytes while it was shown; its records are read "
                        "again from what is left.")
                         .arg(path)
                         .arg(before)
                         .arg(now));
    else
        fit_.prepend(tr("%1 changed while it was shown; its records are read again.").arg(path));
    _update_count();
}

void RecordsTab::dragEnterEvent(QDragEnterEvent* event) {
    if (export_thread_ || dragged_file(event->mimeData()).isEmpty())
        return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void RecordsTab::dropEvent(QDropEvent* event) {
    const QString path = dragged_file(event->mimeData());
    if (export_thread_ || path.isEmpty())
        return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (is_copybook(path))
        open_copybook_path(path);
    else
        open_data_path(path);
}
