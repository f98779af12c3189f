// The platform's web site as texts name it ("Open on app.quorin.dev"): the host of the
// built-in platform address.
export const platformWebHost = "app.quorin.dev";
