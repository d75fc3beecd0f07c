// The source game's material stages: the normal-map effects and the
// fixed-function texture stages, as the OpenGL source look computes them.
#ifndef VREL_SOURCE_MATERIAL_GLSL
#define VREL_SOURCE_MATERIAL_GLSL

// The normal-map effects' vertex stage: tangent-space view and sun.
void vrel_normal_vertex(mat4 world, vec4 p, vec3 n, vec3 t, vec3 viewPos, vec3 sunDir, vec3 skill5,
                        out vec3 tangentView, out vec3 tangentSun) {
    vec3 T = (world * vec4(t, 0.0)).xyz;
    vec3 B = (world * vec4(cross(t, n), 0.0)).xyz;
    vec3 N = (world * vec4(n, 0.0)).xyz;
    vec3 v = viewPos - (world * p).xyz;
    vec3 s = -(sunDir + skill5);
    tangentView = normalize(vec3(dot(T, v), dot(B, v), dot(N, v)));
    tangentSun = normalize(vec3(dot(T, s), dot(B, s), dot(N, s)));
}

// The bump is not normalised and the sun vector is used as interpolated, as
// the source effects did; the scalar specular reaches alpha too.
vec4 vrel_normal_lighting(vec4 N, vec3 tv, vec3 ts, vec4 S, vec4 A, vec4 C, float mask, float k) {
    vec3 bump = 2.0 * N.rgb - 1.0;
    vec4 ambientTerm = S.x * A;
    vec4 diffuseTerm = S.y * clamp(dot(ts, bump), 0.0, 1.0) * C;
    vec3 reflection = normalize(2.0 * dot(bump, ts) * bump - ts);
    float specular = pow(clamp(dot(reflection, normalize(tv)), 0.0, 1.0), S.w) * S.z * mask * k;
    return ambientTerm + diffuseTerm + vec4(specular);
}

vec4 vrel_normal_shade(vec4 b, vec4 N, vec3 tv, vec3 ts, vec4 S, vec4 A, float mask) {
    return vrel_normal_lighting(N, tv, ts, S, A, vec4(0.9, 0.9, 1.0, 0.9), mask, 1.0) * b;
}

// The light map's red channel signs the specular: dark texels subtract light.
vec4 vrel_normal_shadow_shade(vec4 b, vec4 N, vec4 L, vec3 tv, vec3 ts, vec4 S, vec4 A, float mask) {
    return vrel_normal_lighting(N, tv, ts, S, A, vec4(0.9, 0.9, 1.0, 0.9), mask, 2.0 * L.r - 1.0) * b * L;
}

vec4 vrel_cube_normal_shade(vec4 b, vec4 c, vec4 N, vec3 tv, vec3 ts, vec4 S, vec4 A, float weight) {
    vec4 lit = vrel_normal_lighting(N, tv, ts, S, A, vec4(0.2, 0.4, 0.5, 0.3), 1.0, 1.0);
    return mix(lit * b, lit * c, weight);
}

// The fourth power by two squarings stays defined for a negative cosine.
float vrel_cube_normal_fresnel(vec4 N, vec3 tv) {
    vec3 t = normalize(2.0 * N.rgb - 1.0);
    float x = dot(t, normalize(tv));
    float x2 = x * x;
    return 0.5 + (1.0 - x2 * x2) * 0.5;
}

vec4 vrel_cube_normal_car_shade(vec4 b, vec4 c, vec4 N, vec3 tv, vec3 ts, vec4 S, vec4 A, float weight) {
    return vrel_cube_normal_shade(b, c, N, tv, ts, S, A, weight * vrel_cube_normal_fresnel(N, tv));
}

// The fixed-function texture stages; every result is clamped.
vec3 vrelFixedModel(vec3 base, vec3 diffuse, bool modulate2x) {
    return clamp(base * diffuse * (modulate2x ? 2.0 : 1.0), 0.0, 1.0);
}
vec3 vrelFixedEnvironment(vec3 base, vec3 diffuse, vec3 cube, float factorAlpha) {
    vec3 current = clamp(2.0 * base * diffuse, 0.0, 1.0);
    return clamp(mix(current, cube, factorAlpha), 0.0, 1.0);
}
vec3 vrelFixedShadow(vec3 lightMap, vec3 diffuse, vec3 base) {
    vec3 current = clamp(lightMap * diffuse, 0.0, 1.0);
    return clamp(2.0 * base * current, 0.0, 1.0);
}
vec3 vrelFixedWater(vec3 base, vec3 current) { return clamp(2.0 * base * current, 0.0, 1.0); }
float vrelFixedTextureAlpha(float textureAlpha, float vertexAlpha, bool modulate) {
    return clamp(modulate ? textureAlpha * vertexAlpha : textureAlpha, 0.0, 1.0);
}
// The third input coordinate carries the 2D translation.
vec2 vrelTextureTransform(mat4 m, vec2 uv) { return (m * vec4(uv, 1.0, 0.0)).xy; }
vec3 vrelCubeReflectionCoordinates(mat4 m, vec3 incident, vec3 normal) {
    return (m * vec4(reflect(incident, normal), 0.0)).xyz;
}
// The bump-environment matrix (00, 01, 10, 11) applied by columns.
vec2 vrelWaterBumpCoordinates(vec2 uv1, vec2 bump, vec4 m) {
    return uv1 + vec2(m.x * bump.x + m.z * bump.y, m.y * bump.x + m.w * bump.y);
}
vec3 vrelTerrainBase(vec3 tiled, vec3 diffuse) { return clamp(tiled * diffuse, 0.0, 1.0); }

#endif
