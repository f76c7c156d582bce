/*
 * Gives named, editable combo boxes an accessible interface of their own. SetNumberBoxName sets
 * the name on the box and on its line edit, installs NumberBoxFactory, and drops any interface Qt
 * built for the box before it had a name, so the next query goes through the factory. The factory
 * builds AccessibleNumberBox only for an editable box that has a line edit and a non-empty name.
 * That interface reports the name, the current text as the value, the list and the line edit as
 * its children, and opens the list for either of its actions.
 */
#include "accessible_number_box.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace {

class AccessibleNumberBox : public QAccessibleWidget {
public:
    explicit AccessibleNumberBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return Box()->accessibleName();
        if (kind == QAccessible::Value) return Box()->currentText();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State result = QAccessibleWidget::state();
        result.editable = true;
        result.expandable = true;
        // Expanded only while the list view exists and is visible, that is while the popup is
        // open.
        result.expanded = Box()->view() != nullptr && Box()->view()->isVisible();
        return result;
    }

    // The list first, then the line edit, as for any editable combo box.
    int childCount() const override { return 2; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) return QAccessible::queryAccessibleInterface(Box()->view());
        if (index == 1) return QAccessible::queryAccessibleInterface(Box()->lineEdit());
        return nullptr;
    }
    // Compares against the interfaces child() gives for the list and the line edit; any other
    // interface gives -1.
    int indexOfChild(const QAccessibleInterface* candidate) const override {
        for (int index = 0; index < childCount(); ++index) {
            if (child(index) == candidate) return index;
        }
        return -1;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) Box()->showPopup();
    }

private:
    QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
};

// Tried before Qt's own factory, which was installed earlier.
QAccessibleInterface* NumberBoxFactory(const QString&, QObject* object) {
    auto* box = qobject_cast<QComboBox*>(object);
    // Returning null lets the next factory, in the end Qt's own, describe the box, so a box that
    // is not editable or has no name keeps Qt's interface.
    if (box == nullptr || !box->isEditable() || box->lineEdit() == nullptr || box->accessibleName().isEmpty()) {
        return nullptr;
    }
    return new AccessibleNumberBox(box);
}

}  // namespace

void SetNumberBoxName(QComboBox* box, const QString& name) {
    QAccessible::installFactory(NumberBoxFactory);
    box->setAccessibleName(name);
    box->lineEdit()->setAccessibleName(name);
    // Qt described the box while it was being made, before it had a name;
    // the next question about it gets the interface above.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(box)) {
        // Only an interface Qt built itself is dropped. Deleting it makes Qt ask the factories
        // again, and now that the name is set, NumberBoxFactory accepts the box.
        if (dynamic_cast<AccessibleNumberBox*>(made) == nullptr) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        }
    }
}
