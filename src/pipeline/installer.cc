#include "pipeline/installer.h"

Installer::Installer(lite_installer::InstallerDelegate* delegate, const BrandPackageInfo& brand,
                     const DistribInfoParams& distrib, bool async_tasks_enabled)
    : delegate_(delegate), brand_(brand), distrib_(distrib), async_tasks_enabled_(async_tasks_enabled) {}

Installer::~Installer() = default;

// The download and setup pipeline is not part of this build yet: the run
// keeps the construction code 400 ("nothing installed").
void Installer::RunSynchronously() {}
