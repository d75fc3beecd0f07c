// How the end-to-end run touches the window: widgets found by their
// accessible or object names, brought into view, and changed only through
// their own public operations so the launcher's handlers run as for a user.
#include "core/integration_evidence.hpp"
#include "core/integration_rules.hpp"
#include "core/integration_scenario.hpp"
#include "core/launcher_config.hpp"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>

namespace {

// Returns the first descendant of the requested widget type whose accessible name matches exactly,
// or null. When two widgets share a name, the one earlier in findChildren order wins.
template <class Widget>
Widget* byAccessibleName(QMainWindow& window, const QString& name) {
    for (Widget* found : window.findChildren<Widget*>())
        if (found->accessibleName() == name) return found;
    return nullptr;
}

}  // namespace

template <class Widget>
Widget* Scenario::named(const QString& accessibleName) {
    // Once the scenario has failed, lookups return null without calling fail again. Every later
    // show() then returns false on that null, so a run of steps stops quietly after the first
    // failure.
    if (failed()) return nullptr;
    Widget* found = byAccessibleName<Widget>(*window, accessibleName);
    if (found == nullptr) fail(QStringLiteral("Missing real widget with accessibleName: ") + accessibleName);
    return found;
}

// The other parts of the run look these up by name too.
template QSpinBox* Scenario::named<QSpinBox>(const QString&);
// These explicit instantiations let other translation units link against the two specializations,
// because the template body exists only in this file.
template QPlainTextEdit* Scenario::named<QPlainTextEdit>(const QString&);

QLineEdit* Scenario::widget(const QString& accessibleName) {
    return named<QLineEdit>(accessibleName);
}

// Selects the section tab holding the target, then scrolls it into view. Succeeds only when the
// target ends up both visible and enabled, the state a user would need in order to reach it.
bool Scenario::show(QWidget* target) {
    if (target == nullptr || failed()) return false;
    auto* tabs = named<QTabWidget>(QStringLiteral("Launcher sections"));
    if (tabs == nullptr) return false;
    // Walks up from the target and switches to the first ancestor that is a section page but not
    // the current one. A disabled tab widget fails the step instead of switching, because a user
    // could not change sections either.
    for (QWidget* ancestor = target; ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        const int index = tabs->indexOf(ancestor);
        if (index < 0 || index == tabs->currentIndex()) continue;
        if (!tabs->isEnabled()) {
            fail(QStringLiteral("Cannot show disabled section for ") + target->accessibleName());
            return false;
        }
        tabs->setCurrentIndex(index);
        break;
    }
    // Every enclosing scroll area, from innermost to outermost, is asked to show the target with a
    // 50-pixel margin on each side.
    for (QWidget* ancestor = target; ancestor != nullptr; ancestor = ancestor->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(ancestor)) scroll->ensureWidgetVisible(target, 50, 50);
    if (target->isVisible() && target->isEnabled()) return true;
    fail(QStringLiteral("Widget is not shown and enabled: ") + target->accessibleName());
    return false;
}

bool Scenario::click(const QString& accessibleName) {
    auto* button = named<QPushButton>(accessibleName);
    if (!show(button)) return false;
    button->click();
    // The click runs the launcher's own handlers, and they may end the scenario. Returning
    // !finished stops the caller's sequence in that case.
    return !finished;
}

bool Scenario::box(const QString& accessibleName, bool checked) {
    auto* found = named<QCheckBox>(accessibleName);
    if (!show(found)) return false;
    found->setChecked(checked);
    return true;
}

bool Scenario::number(const QString& accessibleName, int value) {
    auto* found = named<QSpinBox>(accessibleName);
    if (!show(found)) return false;
    found->setValue(value);
    return true;
}

bool Scenario::line(const QString& accessibleName, const QString& text) {
    QLineEdit* found = widget(accessibleName);
    if (!show(found)) return false;
    found->setText(text);
    return true;
}

QWidget* Scenario::findByObjectName(const QString& objectName) {
    if (failed()) return nullptr;
    auto* found = window->findChild<QWidget*>(objectName);
    if (found == nullptr) fail(QStringLiteral("Missing real widget with objectName: ") + objectName);
    return found;
}

// The combo box is found by object name and the entry by its Qt::UserRole data matched exactly and
// case-sensitively, so the choice does not depend on displayed or translated text.
bool Scenario::choice(const QString& objectName, const QVariant& value) {
    if (failed()) return false;
    QComboBox* combo = nullptr;
    for (QComboBox* candidate : window->findChildren<QComboBox*>())
        if (candidate->objectName() == objectName) {
            combo = candidate;
            break;
        }
    if (combo == nullptr) {
        fail(QStringLiteral("Missing real widget with objectName: ") + objectName);
        return false;
    }
    if (!show(combo)) return false;
    const int index = combo->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        fail(QStringLiteral("Missing semantic choice in ") + objectName + QStringLiteral(": ") + value.toString());
        return false;
    }
    QAbstractItemModel* model = combo->model();
    // setCurrentIndex could still select an item the model marks as disabled, though a user could
    // not pick it, so such an item fails the step.
    if (!(model->flags(model->index(index, combo->modelColumn(), combo->rootModelIndex())) & Qt::ItemIsEnabled)) {
        fail(QStringLiteral("Disabled semantic choice in ") + objectName + QStringLiteral(": ") + value.toString());
        return false;
    }
    combo->setCurrentIndex(index);
    // Changing the index fires the launcher's handlers, and they may fail the scenario; that
    // failure is what this result reports.
    return !failed();
}

// Reads the saved launcher configuration. A read or parse error fails the scenario and returns an
// empty object.
QJsonObject Scenario::config() {
    QString error;
    const QJsonObject read = jsonFile(configPath(), error);
    if (!error.isEmpty()) fail(error);
    return read;
}

bool Scenario::savedGraphics(const QString& name) {
    const QJsonObject saved = config();
    // This tests finished rather than failed(), so a scenario that has already ended also stops
    // here.
    if (finished) return false;
    const bool passed = graphicsMatch(saved) && qualityMatch(saved) && sourceMatch(saved) &&
                        saved.value(u"managed_root").toString() == options.root + QStringLiteral("/managed");
    return check(passed, name, {{QStringLiteral("config"), saved}});
}
