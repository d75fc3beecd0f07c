// The modelling constants of the ray-traced effects, shared by rt.comp and the
// pass's diagnostics writer so that the report states what the shader uses.
// Plain defines: this file is read as GLSL and as C++.
#ifndef VREL_RAY_POLICY_H
#define VREL_RAY_POLICY_H

// Half-angle of the sun's cone for soft shadow rays, in radians.
#define VREL_RT_SUN_CONE_RADIANS 0.015
// Sun direction used when the source shader's sun is not known (x, y, z).
#define VREL_RT_FALLBACK_SUN_X -0.4
#define VREL_RT_FALLBACK_SUN_Y -0.3
#define VREL_RT_FALLBACK_SUN_Z 0.85
// Share of a hit surface's albedo lit by ambient light in reflections and GI.
#define VREL_RT_HIT_AMBIENT_FRACTION 0.3
// Strength of one bounce of indirect light added to the receiver.
#define VREL_RT_GI_GAIN 0.15
// Radiance of a ray that escapes when no environment is prepared (r, g, b).
#define VREL_RT_PROBE_R 0.18
#define VREL_RT_PROBE_G 0.24
#define VREL_RT_PROBE_B 0.32

#endif
