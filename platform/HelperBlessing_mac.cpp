/*
 * Asks the administrator, through Authorization Services, for the right to bless a helper, then
 * has SMJobBless install the job `label` in the system launchd domain. Failures become a message
 * in error that carries the OSStatus or the label. The authorization reference is freed on every
 * path once it exists.
 */
#include "platform/HelperBlessing.h"

#include "platform/HelperBlessingSystem.h"

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Authorization.h>
#include <ServiceManagement/ServiceManagement.h>

namespace Veloran::Platform
{

namespace
{
constexpr const char* kBlessRight = "com.apple.ServiceManagement.blesshelper";
} // namespace

bool blessHelperToolWithSystem(const std::string& label, std::string& error)
{
    AuthorizationRef authorization = nullptr;
    // Creates an authorization reference that holds no rights yet; the bless right is added to it
    // in the next step.
    OSStatus status = AuthorizationCreate(nullptr, kAuthorizationEmptyEnvironment, kAuthorizationFlagDefaults, &authorization);
    if (status != errAuthorizationSuccess)
    {
        error = "AuthorizationCreate failed with status " + std::to_string(status);
        return false;
    }

    // The system shows its administrator prompt here; the user may refuse it.
    AuthorizationItem item = {kBlessRight, 0, nullptr, 0};
    // One right with no value. The result argument below is null because only the granted
    // authorization itself is needed.
    AuthorizationRights rights = {1, &item};
    // Interaction lets the prompt appear, extend rights lets the right be obtained, and
    // pre-authorize obtains it now, before SMJobBless uses it.
    const AuthorizationFlags flags = kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights
                                     | kAuthorizationFlagPreAuthorize;
    status = AuthorizationCopyRights(authorization, &rights, kAuthorizationEmptyEnvironment, flags, nullptr);
    if (status != errAuthorizationSuccess)
    {
        error = "AuthorizationCopyRights failed with status " + std::to_string(status);
        AuthorizationFree(authorization, kAuthorizationFlagDefaults);
        return false;
    }

    CFStringRef job = CFStringCreateWithCString(kCFAllocatorDefault, label.c_str(), kCFStringEncodingUTF8);
    // SMJobBless is called only if the label became a CFString. Its error out-parameter is not
    // asked for, so the message names only the label.
    const Boolean blessed = job != nullptr && SMJobBless(kSMDomainSystemLaunchd, job, authorization, nullptr);
    if (job != nullptr)
        CFRelease(job);
    // Freed after SMJobBless on both outcomes, since the call needs the reference while it runs.
    AuthorizationFree(authorization, kAuthorizationFlagDefaults);
    if (!blessed)
    {
        error = "SMJobBless failed for " + label;
        return false;
    }
    return true;
}

} // namespace Veloran::Platform
