// The common base of the owner-drawn controls: a QWidget that paints itself
// from the theme's pictures and tells screen readers its role, name, state
// and value through Qt's accessibility interface.
//
// Children are painted over their parent, so the parent's background shows
// through every transparent pixel of a control's pictures.
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QWidget>
#include <functional>

#include "ui/controls.h"

namespace lite_installer {

class OwnerDrawnControl : public QWidget {
 public:
  // `control_id`: the dialog item id (1, 212, 213, 107, ...), or 0.
  OwnerDrawnControl(QWidget* parent, int control_id, AccessibleRole role);

  int control_id() const { return control_id_; }
  AccessibleRole accessible_role() const { return role_; }
  // The accessible name (the control's text unless set otherwise).
  QString accessible_name() const { return accessible_name_; }
  void SetAccessibleName(const QString& name);
  // The accessible value; setting it raises a value-change event.
  QString accessible_value() const { return accessible_value_; }
  void SetAccessibleValue(const QString& value);

  // Accessible state beyond focus and visibility.
  virtual bool IsCheckable() const { return false; }
  virtual bool IsChecked() const { return false; }
  virtual bool IsPressed() const { return false; }
  virtual bool IsHot() const { return false; }
  // What the screen reader's default action does (press, toggle, follow).
  virtual void DoDefaultAction() {}

  // Whether a focus rectangle is drawn: focus came from the keyboard.
  bool ShowsFocusCue() const;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int control_id_;
  AccessibleRole role_;
  QString accessible_name_;
  QString accessible_value_;
  bool keyboard_focus_ = false;
};

// A control that the pointer can hover and press and that Space presses
// (buttons, checkboxes): hot while the pointer is over it, pressed while the
// left button or Space is held on it; Activate runs when the left button is
// released over it or Space is released.
class PressableControl : public OwnerDrawnControl {
 public:
  using OwnerDrawnControl::OwnerDrawnControl;

  bool IsPressed() const override { return pressed_; }
  bool IsHot() const override { return hot_; }
  void DoDefaultAction() override { Activate(); }
  virtual void Activate() = 0;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  bool hot_ = false;
  bool pressed_ = false;
  bool space_down_ = false;
};

// Qt's accessibility interface of an OwnerDrawnControl.
class AccessibleControl : public QAccessibleWidget {
 public:
  explicit AccessibleControl(OwnerDrawnControl* control);

  QString text(QAccessible::Text t) const override;
  QAccessible::State state() const override;

  QStringList actionNames() const override;
  void doAction(const QString& action_name) override;
  QStringList keyBindingsForAction(const QString& action_name) const override;

 private:
  OwnerDrawnControl* control() const;
};

// Makes Qt's accessibility use AccessibleControl for every owner-drawn
// control (idempotent).
void InstallAccessibleControlFactory();

}  // namespace lite_installer
