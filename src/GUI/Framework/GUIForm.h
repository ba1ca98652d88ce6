#pragma once
// The class information of the program's Qt windows (the forms of the GUI
// framework): as SKARVEL_FORM, without the generic window adapter, since these
// windows are made by the adapters of their kind (pages, dialogs).
#include "Instance/core/BaseInstanceForm.h"

#define SKARVEL_GUI_FORM(Class, ParentClass)                                                            \
 public:                                                                                                \
  using inherited = ParentClass;                                                                        \
  static const ::skarvel::TClassInfo& StaticClassInfo() {                                               \
    static const ::skarvel::TClassInfo info{#Class, &ParentClass::StaticClassInfo(),                    \
                                            ::skarvel::detail::DescribeOf<Class, ParentClass>(), nullptr, \
                                            nullptr};                                                   \
    return info;                                                                                        \
  }                                                                                                     \
  const ::skarvel::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }                 \
                                                                                                        \
 private:
