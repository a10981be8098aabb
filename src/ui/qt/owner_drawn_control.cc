/*
 * Implements the owner-drawn controls' shared focus, pointer and keyboard behaviour and their
 * bridge to Qt's accessibility. Each OwnerDrawnControl installs a process-wide factory when it is
 * built, so Qt asks ControlFactory for an interface and gets an AccessibleControl. That interface
 * reads the name, value, checked, pressed and hot state back through the widget's virtual getters.
 * PressableControl turns a left-button or Space press-and-release pair into one Activate call,
 * which the screen reader's press or toggle action also reaches through DoDefaultAction. The name
 * and value setters store the text and raise accessibility events only while an accessibility
 * client is active.
 */
#include "ui/qt/owner_drawn_control.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace lite_installer {

namespace {

// Qt's roles carry the system's role numbers (push button 43, link 30,
// progress bar 48), so the model's role converts directly.
QAccessible::Role ToQtRole(AccessibleRole role, bool checkable) {
  // Checkability wins over the role, so a checkable push-button-role control reports itself as a
  // check box.
  if (checkable) return QAccessible::CheckBox;
  switch (role) {
    case AccessibleRole::kNone:
      return QAccessible::StaticText;
    default:
      return static_cast<QAccessible::Role>(static_cast<int>(role));
  }
}

// Returning null for any other object lets Qt fall back to its own interfaces.
QAccessibleInterface* ControlFactory(const QString&, QObject* object) {
  if (auto* control = dynamic_cast<OwnerDrawnControl*>(object)) return new AccessibleControl(control);
  return nullptr;
}

}  // namespace

OwnerDrawnControl::OwnerDrawnControl(QWidget* parent, int control_id, AccessibleRole role)
    : QWidget(parent), control_id_(control_id), role_(role) {
  // Every constructor calls this, so the factory is in place before Qt asks about the first
  // control. Repeat calls do nothing.
  InstallAccessibleControlFactory();
}

void OwnerDrawnControl::SetAccessibleName(const QString& name) {
  accessible_name_ = name;
  // With no accessibility client active, no event is built. The stored name is still read later
  // through the interface.
  if (QAccessible::isActive()) {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

void OwnerDrawnControl::SetAccessibleValue(const QString& value) {
  accessible_value_ = value;
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(this, value);
    QAccessible::updateAccessibility(&event);
  }
}

bool OwnerDrawnControl::ShowsFocusCue() const { return hasFocus() && keyboard_focus_; }

void OwnerDrawnControl::focusInEvent(QFocusEvent* event) {
  // Focus from a mouse click or from code leaves the flag false, so no focus rectangle is drawn.
  keyboard_focus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                    event->reason() == Qt::ShortcutFocusReason;
  QWidget::focusInEvent(event);
  update();
}

void OwnerDrawnControl::focusOutEvent(QFocusEvent* event) {
  keyboard_focus_ = false;
  QWidget::focusOutEvent(event);
  update();
}

void PressableControl::enterEvent(QEnterEvent* event) {
  hot_ = true;
  update();
  OwnerDrawnControl::enterEvent(event);
}

void PressableControl::leaveEvent(QEvent* event) {
  hot_ = false;
  update();
  OwnerDrawnControl::leaveEvent(event);
}

void PressableControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return OwnerDrawnControl::mousePressEvent(event);
  pressed_ = true;
  update();
}

void PressableControl::mouseMoveEvent(QMouseEvent* event) {
  // This only runs while the left button is held. Dragging out clears hot and dragging back sets
  // it, so the pressed look follows the pointer.
  if (!(event->buttons() & Qt::LeftButton)) return OwnerDrawnControl::mouseMoveEvent(event);
  const bool inside = rect().contains(event->position().toPoint());
  if (inside != hot_) {
    hot_ = inside;
    update();
  }
}

void PressableControl::mouseReleaseEvent(QMouseEvent* event) {
  // A release is ignored when its press did not start on this control.
  if (event->button() != Qt::LeftButton || !pressed_) return OwnerDrawnControl::mouseReleaseEvent(event);
  pressed_ = false;
  update();
  // Releasing outside the rectangle cancels the press without activating.
  if (rect().contains(event->position().toPoint())) Activate();
}

void PressableControl::keyPressEvent(QKeyEvent* event) {
  // Auto-repeat is ignored, so holding Space presses once and activates once, on release.
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    space_down_ = true;
    pressed_ = true;
    update();
    return;
  }
  OwnerDrawnControl::keyPressEvent(event);
}

void PressableControl::keyReleaseEvent(QKeyEvent* event) {
  // space_down_ keeps a Space release whose press went to another widget from activating this one.
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && space_down_) {
    space_down_ = false;
    pressed_ = false;
    update();
    Activate();
    return;
  }
  OwnerDrawnControl::keyReleaseEvent(event);
}

AccessibleControl::AccessibleControl(OwnerDrawnControl* control)
    : QAccessibleWidget(control, ToQtRole(control->accessible_role(), control->IsCheckable())) {}

OwnerDrawnControl* AccessibleControl::control() const { return static_cast<OwnerDrawnControl*>(widget()); }

QString AccessibleControl::text(QAccessible::Text t) const {
  switch (t) {
    case QAccessible::Name:
      return control()->accessible_name();
    case QAccessible::Value:
      return control()->accessible_value();
    default:
      return QAccessibleWidget::text(t);
  }
}

QAccessible::State AccessibleControl::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  const OwnerDrawnControl* c = control();
  if (c->IsCheckable()) {
    state.checkable = true;
    state.checked = c->IsChecked();
  }
  state.pressed = c->IsPressed();
  state.hotTracked = c->IsHot();
  if (c->accessible_role() == AccessibleRole::kLink) state.linked = true;
  if (c->accessible_role() == AccessibleRole::kProgressBar || c->accessible_role() == AccessibleRole::kNone) {
    state.readOnly = true;
  }
  return state;
}

QStringList AccessibleControl::actionNames() const {
  QStringList names;
  switch (control()->accessible_role()) {
    case AccessibleRole::kPushButton:
    case AccessibleRole::kLink:
      // A checkable button or link offers toggle instead of press.
      names << (control()->IsCheckable() ? toggleAction() : pressAction());
      break;
    default:
      if (control()->IsCheckable()) names << toggleAction();
      break;
  }
  // The focus action is offered only to focusable controls. The progress bar, for example, sets
  // NoFocus.
  if (control()->focusPolicy() != Qt::NoFocus) names << setFocusAction();
  return names;
}

void AccessibleControl::doAction(const QString& action_name) {
  if (action_name == pressAction() || action_name == toggleAction()) {
    control()->DoDefaultAction();
  } else if (action_name == setFocusAction()) {
    control()->setFocus(Qt::OtherFocusReason);
  }
}

QStringList AccessibleControl::keyBindingsForAction(const QString& action_name) const {
  if (action_name == pressAction() || action_name == toggleAction()) return {QStringLiteral("Space")};
  return {};
}

void InstallAccessibleControlFactory() {
  // The function-local static is initialized once, even across threads, so the factory is
  // installed a single time.
  static const bool installed = [] {
    QAccessible::installFactory(&ControlFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace lite_installer
