// The CUDA fisheye map kernels' host wrapper: one lens's normalised map of a
// panorama region built on the GPU.
#pragma once

#include <cuda_runtime_api.h>

#include "Cuda/Device/device_mat.h"

namespace cvn {

// The six cube faces of the cube-map generator; the map type is accepted by
// it and ignored.
enum CUBETYPE { CUBE_FACE_0, CUBE_FACE_1, CUBE_FACE_2, CUBE_FACE_3, CUBE_FACE_4, CUBE_FACE_5 };
enum MAPTYPE { MAP_PIXEL = 0, MAP_NORMALISED = 1 };

namespace cuda_cvn {

// map (CV_32FC2) receives the lens position of every cell of the region
// (roiW x roiH cells from (roiX, roiY); 0 for the whole panorama); cells
// outside the field of view keep their value. `rotation` is a 3 x 3
// CV_32FC1 device matrix. Waits for the device only on the null stream.
void getMapNorm(cuda::DeviceMat& map, float cx, float cy, float radius, int imgW, int imgH, int W, int H,
                int lensType, const cuda::DeviceMat& rotation, int roiX, int roiY, int roiW, int roiH, float fov,
                cudaStream_t stream);

}  // namespace cuda_cvn
}  // namespace cvn
