#pragma once
// The operating-system services the program uses, each behind an interface of its own. A backend folder
// (linux/, later windows/) provides the real ones; fake/ provides in-memory ones for tests.

#include <memory>

namespace vocaria::platform {

class CredentialStore;
class Process;
class Opener;

struct Platform {
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<Process> process;
    std::shared_ptr<Opener> opener;
};

}  // namespace vocaria::platform
