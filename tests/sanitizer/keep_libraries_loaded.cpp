// Linked into every program of the sanitized build only (NORLA_SANITIZE), never into a normal build.
//
// Libraries stay loaded until the process ends: this dlclose, found before the C library's, keeps
// each one's reference. Mesa's software renderer keeps allocations that only its own globals point
// to; once SDL unloads it with the GL context, LeakSanitizer's check at exit sees them as leaks
// whose frames lie in a module that is gone, which no suppression can name. Kept loaded, they stay
// reachable, and a leak of ours still has frames that name our code.
extern "C" int dlclose(void*)
{
    return 0;
}
