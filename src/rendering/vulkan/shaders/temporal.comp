#version 450
// Placeholder of the installed module set: the ray-traced effects are not
// built yet, and nothing dispatches this module until they are.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

void main() {}
